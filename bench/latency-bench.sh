# The load on slow storage, sourced by scripts/bench (part "latency"; root
# and FUSE needed): a recording of 1000 MPEG program stream segments, one of
# 200 DV AVI segments and one of 200 MJPEG AVI segments of another layout
# behind qm_delay_fs, which waits each of
# QM_BENCH_LATENCY_MS in turn (5 and 30) on every lookup, open and attribute
# request and keeps no attributes (as a file server's client whose cached
# attributes have expired), and QM_BENCH_READ_US (200) microseconds on every
# read. Each row is a ratio of times taken in the same run:
#   - quillmark info / (one lookup, open and read x segments / files in flight),
#     the load against the best that the files in flight allow;
#   - mount -d until mounted, and cat's first byte, against that load;
#   - cat's first byte, and with --open-on-read, against ffmpeg's concat
#     demuxer's, which opens its first file only;
#   - GStreamer's splitfilesrc to its first buffer, and ffmpeg's concat
#     protocol to its first packet, on the same files, against the load;
#   - quillmark.exe info under Wine (the filter's load) against the ideal,
#     Wine's own start (quillmark.exe --version) taken off, and against what
#     Wine itself allows: its own opens and reads of the segments
#     (qm_open_loop.exe, the same files in flight).
# A quick run (the smoke step) takes 100 segments and leaves out the peers
# past the first latency and everything after them. QM_BENCH_TOOL names
# another native quillmark to measure (a build of an older commit), its rows
# labelled the same.

# latency_seconds COMMAND...: the median wall seconds of the rounds.
latency_seconds() {
  local r times=()
  for ((r = 0; r < latency_rounds; ++r)); do
    times+=("$(seconds "$@")") || return 1
  done
  printf '%s\n' "${times[@]}" | median
}

# latency_median COMMAND...: the median of what COMMAND prints (its own
# seconds) over the rounds.
latency_median() {
  local r out values=()
  for ((r = 0; r < latency_rounds; ++r)); do
    out=$("$@" 2>>"$logs/latency.log") || return 1
    values+=("$out")
  done
  printf '%s\n' "${values[@]}" | median
}

# cold_seconds FOLDER COMMAND...: latency_seconds, each round after what the
# kernel cached of FOLDER's files was dropped (the delay file system keeps its
# page cache across opens): every read of the round is then a request.
cold_seconds() {
  local folder=$1 r times=()
  shift
  for ((r = 0; r < latency_rounds; ++r)); do
    find "$folder" -maxdepth 1 -type f -print0 | xargs -0 -P 32 -I{} dd if={} iflag=nocache count=0 status=none
    times+=("$(seconds "$@")") || return 1
  done
  printf '%s\n' "${times[@]}" | median
}

# first_byte LIST [OPTION...]: seconds from the start of `cat -o -` to its
# first byte.
first_byte() {
  local start=$EPOCHREALTIME end
  end=$("$latency_tool" cat "$@" -o - 2>/dev/null | { head -c 1 >/dev/null; echo "$EPOCHREALTIME"; })
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f\n", e - s }'
}

# concat_first_byte LIST: seconds from the start of ffmpeg's concat demuxer,
# copying the files LIST names into a transport stream, to its first byte.
concat_first_byte() {
  local start=$EPOCHREALTIME end
  end=$(ffmpeg -nostdin -v error -f concat -safe 0 -i "$1" -c copy -f mpegts - 2>/dev/null |
    { head -c 1 >/dev/null; echo "$EPOCHREALTIME"; })
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f\n", e - s }'
}

# mounted LIST AT: mount -d, which returns once the file is there, then unmount.
mounted() {
  "$latency_tool" mount -d "$1" "$2" >/dev/null || return 1
  fusermount3 -u "$2"
}

latency_row() { echo "ratio | $1 | $(awk -v a="$2" -v b="$3" 'BEGIN { printf "%.3f", a / b }') | $4" >>"$rows"; }

run_latency() {
  echo "== latency" >&2
  local ms first=1
  for ms in ${QM_BENCH_LATENCY_MS:-5 30}; do
    latency_at "$ms" "$first" || return 1
    first=0
  done
}

# latency_at MS FIRST: the rows at MS per round trip; the peers and the
# rest of a full run only in a full run or at the FIRST latency.
latency_at() {
  local ms=$1 firstLatency=$2 inFlight=${QUILLMARK_FILES_IN_FLIGHT:-32}
  latency_tool=${QM_BENCH_TOOL:-$native/quillmark}
  latency_rounds=${QM_BENCH_LATENCY_ROUNDS:-$([ "$quick" = 1 ] && echo 1 || echo 3)}
  local src="$work/latency-src" at="$work/latency" mnt="$work/latency-mnt"
  local segments=1000
  [ "$quick" = 1 ] && segments=100
  local label="load of $segments MPEG-PS segments at $ms ms per lookup, open and attribute request"
  if [ "$(id -u)" != 0 ] || [ ! -e /dev/fuse ] || [ ! -x "$native/qm_delay_fs" ]; then
    missing "$label (needs root, FUSE and qm_delay_fs)" "<= 2.00"
    return
  fi
  local i names=()
  for ((i = 1; i <= segments; ++i)); do names+=("$at/seg$(printf %04d "$i").mpg"); done
  if [ ! -f "$src/recording.mzl" ]; then
    rm -rf "$src"; mkdir -p "$src" "$at" "$mnt"
    # One small program stream, copied: the segments join to a valid stream.
    source "$root/scripts/test-media.sh"
    qm_make_program_stream "$src/one.mpg" 2>>"$logs/latency.log" || { missing "$label (no stream made)" "<= 2.00"; return; }
    head -c 20000 "$src/one.mpg" >"$src/part.mpg"; rm "$src/one.mpg"
    { printf 'DZMP\r\n'; for ((i = 1; i <= segments; ++i)); do printf 'seg%04d.mpg;\r\n' "$i"; done; } >"$src/recording.mzl"
    for ((i = 1; i <= segments; ++i)); do cp "$src/part.mpg" "$src/seg$(printf %04d "$i").mpg"; done
    rm "$src/part.mpg"
    [ "$quick" = 1 ] || "$native/qm_make_dv_recording" "$src/dv" 200 1 >/dev/null 2>>"$logs/latency.log"
  fi
  # 200 AVI segments of another layout (MJPEG and PCM as ffmpeg writes
  # them: OpenDML indexes and an idx1), for the any-layout joiner's row.
  if [ "$quick" != 1 ] && [ ! -f "$src/any/recording.dzl" ]; then
    mkdir -p "$src/any"
    if ffmpeg -nostdin -v error -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=sample_rate=48000 -t 1 \
      -c:v mjpeg -c:a pcm_s16le "$src/any/one.avi" 2>>"$logs/latency.log"; then
      { printf 'DZDV\r\n'; for ((i = 1; i <= 200; ++i)); do printf 'any%03d.avi;\r\n' "$i"; done; } >"$src/any/recording.dzl"
      for ((i = 1; i <= 200; ++i)); do cp "$src/any/one.avi" "$src/any/any$(printf %03d "$i").avi"; done
    fi
    rm -f "$src/any/one.avi"
  fi
  "$native/qm_delay_fs" "$src" "$at" --lookup-ms "$ms" --open-ms "$ms" --attr-ms "$ms" --read-us "${QM_BENCH_READ_US:-200}" 2>>"$logs/latency.log" &
  local fs=$! w
  for ((w = 0; w < 100; ++w)); do mountpoint -q "$at" && break; sleep 0.05; done
  mountpoint -q "$at" || { missing "$label (the delay file system did not mount)" "<= 2.00"; kill $fs; return; }

  # One load untimed first: the delay file system starts its threads as
  # requests come, which the first load alone would pay for.
  "$latency_tool" info "$at/recording.mzl" >/dev/null 2>&1
  # One lookup, open and read of one segment: what each file costs at least.
  local one load
  one=$(latency_seconds head -c 1 "$at/seg0001.mpg")
  load=$(latency_seconds "$latency_tool" info "$at/recording.mzl")
  local ideal
  ideal=$(awk -v o="$one" -v n="$segments" -v f="$inFlight" 'BEGIN { printf "%.6f", o * n / f }')
  echo "figure | $label: one lookup, open and read | $one s" >>"$rows"
  echo "figure | $label: quillmark info | $load s" >>"$rows"
  latency_row "$label, quillmark info / (one open and read x segments / $inFlight files in flight)" "$load" "$ideal" "<= 2.00"

  local mount
  mount=$(latency_seconds mounted "$at/recording.mzl" "$mnt")
  [ -n "$mount" ] && latency_row "$label, quillmark mount -d until mounted / quillmark info" "$mount" "$load" "<= 1.20"
  local first
  first=$(latency_seconds first_byte "$at/recording.mzl")
  latency_row "$label, quillmark cat -o -, first byte / quillmark info" "$first" "$load" "<= 1.20"

  # A quick run (the smoke step) stops here past the first latency: the
  # peers open one file after another, seconds at 30 ms.
  if [ "$quick" = 1 ] && [ "$firstLatency" != 1 ]; then
    fusermount3 -u "$at" 2>>"$logs/latency.log" || fusermount3 -uz "$at"
    wait $fs 2>/dev/null
    return
  fi
  if gst-inspect-1.0 splitfilesrc >/dev/null 2>&1; then
    local gst
    gst=$(latency_seconds gst-launch-1.0 -q splitfilesrc location="$at/seg*.mpg" ! fakesink num-buffers=1)
    [ -n "$gst" ] && latency_row "$label, GStreamer splitfilesrc to its first buffer / quillmark info" "$gst" "$load" ">= 15.00"
  fi
  local concat
  concat="concat:$(IFS='|'; echo "${names[*]}")"
  local ff
  ff=$(latency_seconds ffmpeg -nostdin -v error -i "$concat" -map 0:v -c copy -frames:v 1 -f null -)
  [ -n "$ff" ] && latency_row "$label, ffmpeg's concat protocol to its first packet / quillmark info" "$ff" "$load" ">= 15.00"
  # The concat demuxer opens its first file only, and knows no length: the
  # mark for a first byte that still knows the recording's length. Its list
  # lies beside the segments, behind the same delays as ours.
  printf "file '%s'\n" "${names[@]}" >"$src/concat.txt"
  local demuxer
  demuxer=$(latency_seconds concat_first_byte "$at/concat.txt")
  [ -n "$demuxer" ] && latency_row "$label, quillmark cat -o -, first byte / ffmpeg's concat demuxer to its first byte" \
    "$first" "$demuxer" "<= 1.00"
  # Opening on first read: the load lists the folder and opens the first
  # segment (and those its facts are read from); the length is known.
  local onRead
  onRead=$(latency_seconds first_byte "$at/recording.mzl" --open-on-read)
  if [ -n "$onRead" ] && [ -n "$demuxer" ]; then
    echo "figure | $label: quillmark cat --open-on-read -o -, first byte | $onRead s" >>"$rows"
    echo "figure | $label: ffmpeg's concat demuxer, first byte | $demuxer s" >>"$rows"
    latency_row "$label, quillmark cat --open-on-read -o -, first byte / ffmpeg's concat demuxer to its first byte" \
      "$onRead" "$demuxer" "<= 1.00"
  fi

  # A quick run (the smoke step) stops here: the rest takes a minute.
  if [ "$quick" = 1 ]; then
    fusermount3 -u "$at" 2>>"$logs/latency.log" || fusermount3 -uz "$at"
    wait $fs 2>/dev/null
    return
  fi
  local dvLoad dvOne
  dvLoad=$(cold_seconds "$at/dv" "$latency_tool" info "$at/dv/recording.dzl")
  dvOne=$(latency_seconds head -c 1 "$at/dv/$(ls "$src/dv" | grep -m1 'avi$')")
  [ -n "$dvLoad" ] && latency_row "load of 200 DV AVI segments at $ms ms and ${QM_BENCH_READ_US:-200} us per read, quillmark info / (one open and read x 200 / $inFlight)" \
    "$dvLoad" "$(awk -v o="$dvOne" -v f="$inFlight" 'BEGIN { printf "%.6f", o * 200 / f }')" "<= 1.20"
  if [ -f "$src/any/recording.dzl" ]; then
    local anyLoad anyOne
    anyLoad=$(cold_seconds "$at/any" "$latency_tool" info "$at/any/recording.dzl")
    anyOne=$(latency_seconds head -c 1 "$at/any/any001.avi")
    [ -n "$anyLoad" ] && latency_row "load of 200 MJPEG AVI segments of another layout at $ms ms and ${QM_BENCH_READ_US:-200} us per read, quillmark info / (one open and read x 200 / $inFlight)" \
      "$anyLoad" "$(awk -v o="$anyOne" -v f="$inFlight" 'BEGIN { printf "%.6f", o * 200 / f }')" "<= 1.20"
  fi
  if [ -f "$win/quillmark.exe" ]; then
    local wineStart wineLoad
    wineStart=$(latency_seconds scripts/wine-run "$win/quillmark.exe" --version)
    wineLoad=$(latency_seconds scripts/wine-run "$win/quillmark.exe" info "$(winpath "$at/dv/recording.dzl")")
    if [ -n "$wineLoad" ] && [ -n "$wineStart" ]; then
      echo "figure | load of 200 DV AVI segments at $ms ms under Wine: quillmark.exe info, less Wine's start | $(awk -v a="$wineLoad" -v b="$wineStart" 'BEGIN { printf "%.3f", a - b }') s" >>"$rows"
      latency_row "load of 200 DV AVI segments at $ms ms under Wine, quillmark.exe info less Wine's start / (one open and read x 200 / $inFlight)" \
        "$(awk -v a="$wineLoad" -v b="$wineStart" 'BEGIN { printf "%.6f", a - b }')" \
        "$(awk -v o="$dvOne" -v f="$inFlight" 'BEGIN { printf "%.6f", o * 200 / f }')" "<= 3.00"
    fi
    # What Wine itself allows: its server opens every file one after another
    # (and looks its path up again), whatever the threads, so the ideal above
    # is out of reach under Wine. Its own opens, reads and closes of the 200
    # segments at the same files in flight, nothing of ours, are the mark.
    if [ -n "$wineLoad" ] && [ -n "$wineStart" ] && [ -f "$win/qm_open_loop.exe" ]; then
      local wineOpens
      wineOpens=$(latency_median scripts/wine-run "$win/qm_open_loop.exe" "$(winpath "$at/dv")" "$inFlight" .avi)
      if [ -n "$wineOpens" ]; then
        echo "figure | load of 200 DV AVI segments at $ms ms under Wine: Wine's own open, read and close of each, $inFlight at once | $wineOpens s" >>"$rows"
        latency_row "load of 200 DV AVI segments at $ms ms under Wine, quillmark.exe info less Wine's start / Wine's own open, read and close of each, $inFlight at once" \
          "$(awk -v a="$wineLoad" -v b="$wineStart" 'BEGIN { printf "%.6f", a - b }')" "$wineOpens" "<= 1.20"
      fi
    fi
  fi
  # Wine's server holds the files it opened until it ends.
  [ -f "$win/quillmark.exe" ] && scripts/wine-run --stop
  fusermount3 -u "$at" 2>>"$logs/latency.log" || fusermount3 -uz "$at"
  wait $fs 2>/dev/null
}
