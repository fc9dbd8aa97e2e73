# DV AVI recordings joined into one AVI file, sourced by scripts/test: real
# DV frames in segments of the fixed header layout (qm_make_dv_recording),
# joined by `quillmark cat` (native and under Wine) and checked with real parsers: ffprobe's frame
# count, ffmpeg's decoded frames against the raw DV frames, GStreamer's
# demuxed bytes and duration, and an ffmpeg seek into the third segment.

qm_step_needs native || return 0

qm_aj_work="$B/avi-join"

# qm_aj_make NAME SEGMENTS FRAMES PER_CHUNK [--ntsc]
qm_aj_make() {
  local dir="$qm_aj_work/$1"; shift
  rm -rf "$dir"
  "$B/native/bin/qm_make_dv_recording" "$dir" "$@" >/dev/null || return 1
  echo "$(ls "$dir"/recording*.avi | wc -l) segments written"
}

# qm_aj_join NAME: joined.avi by `quillmark cat`, equal to what the joiner
# gives when read in odd-sized pieces, each after a Seek (qm_avi_join).
qm_aj_join() {
  local dir="$qm_aj_work/$1"
  "$QM_TOOL_NATIVE" cat "$dir/recording.dzl" -o "$dir/joined.avi" || return 1
  "$B/native/bin/qm_avi_join" "$dir/recording.dzl" "$dir/pieces.avi" || return 1
  cmp "$dir/joined.avi" "$dir/pieces.avi" || { echo "cat and piecewise reads differ"; return 1; }
  echo "$(stat -c %s "$dir/joined.avi") bytes joined, the same read piecewise"
}

# qm_aj_wine BITS NAME: the Windows tool under Wine joins the same bytes.
qm_aj_wine() {
  local dir="$qm_aj_work/$2"
  local windir="Z:${dir//\//\\}"
  scripts/wine-run "$B/win$1/bin/quillmark.exe" cat "$windir\\recording.dzl" -o "$windir\\joined-win$1.avi" ||
    return 1
  cmp "$dir/joined.avi" "$dir/joined-win$1.avi" || return 1
  echo "win$1 quillmark.exe: joined file identical"
}

# qm_aj_hashes FILE [FFMPEG INPUT OPTIONS...]: size and hash of every decoded video frame.
qm_aj_hashes() {
  local file=$1; shift
  ffmpeg -nostdin -v error "$@" -i "$file" -map 0:v -f framemd5 - | grep -v '^#' | cut -d, -f5,6
}

# qm_aj_parsers NAME FRAMES FRAME_NS: what real parsers make of joined.avi.
qm_aj_parsers() {
  local dir="$qm_aj_work/$1" frames=$2 frame_ns=$3
  local counted
  counted=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
    -of csv=p=0 "$dir/joined.avi") || return 1
  [ "$counted" = "$frames" ] || { echo "ffprobe counts $counted frames, not $frames"; return 1; }

  qm_aj_hashes "$dir/frames.dv" >"$dir/raw.md5" || return 1
  qm_aj_hashes "$dir/joined.avi" >"$dir/joined.md5" || return 1
  [ "$(wc -l <"$dir/raw.md5")" = "$frames" ] || { echo "raw frames do not decode"; return 1; }
  cmp "$dir/raw.md5" "$dir/joined.md5" || { echo "ffmpeg decodes other frames"; return 1; }

  # GStreamer's demuxer goes by the index: its payloads are the raw frames.
  gst-launch-1.0 -q filesrc location="$dir/joined.avi" ! avidemux ! filesink location="$dir/gst.dv" || return 1
  cmp "$dir/gst.dv" "$dir/frames.dv" || { echo "GStreamer demuxes other bytes"; return 1; }
  local last end_ns
  last=$(gst-launch-1.0 -v filesrc location="$dir/joined.avi" ! avidemux ! fakesink silent=false 2>&1 |
    grep -c 'chain')
  [ "$last" = "$frames" ] || { echo "GStreamer delivers $last buffers, not $frames"; return 1; }
  end_ns=$(gst-launch-1.0 -v filesrc location="$dir/joined.avi" ! avidemux ! fakesink silent=false 2>&1 |
    grep 'chain' | tail -1 |
    sed -n 's/.*pts: \([0-9]*\):\([0-9]*\):\([0-9]*\)\.\([0-9]*\), duration: \([0-9]*\):\([0-9]*\):\([0-9]*\)\.\([0-9]*\),.*/\1 \2 \3 \4 \5 \6 \7 \8/p' |
    awk '{ printf "%d\n", (($1*60+$2)*60+$3)*1e9 + $4 + (($5*60+$6)*60+$7)*1e9 + $8 }')
  local want_ns=$((frames * frame_ns))
  local diff=$((end_ns - want_ns)); diff=${diff#-}
  [ -n "$end_ns" ] && [ "$diff" -lt 1000000 ] || { echo "GStreamer duration ${end_ns}ns, not ${want_ns}ns"; return 1; }
  echo "$frames frames: ffprobe count, ffmpeg frame hashes, GStreamer bytes and duration agree"
}

# qm_aj_seek NAME FRAME SECONDS: ffmpeg -ss SECONDS decodes frame FRAME first.
qm_aj_seek() {
  local dir="$qm_aj_work/$1" frame=$2 seconds=$3
  local got want
  got=$(qm_aj_hashes "$dir/joined.avi" -ss "$seconds" | head -1)
  want=$(sed -n "$((frame + 1))p" "$dir/raw.md5")
  [ -n "$want" ] && [ "$got" = "$want" ] || { echo "-ss $seconds gave '$got', frame $frame is '$want'"; return 1; }
  echo "-ss $seconds decodes frame $frame"
}

# qm_aj_info NAME SEGMENTS FRAMES CHUNKS: what `quillmark info` says of the
# layout: frames and index chunks per segment, totals, and a data region that
# starts where the first segment's window does.
qm_aj_info() {
  local dir="$qm_aj_work/$1" segments=$2 frames=$3 chunks=$4 info
  info=$("$QM_TOOL_NATIVE" info "$dir/recording.dzl") || return 1
  local key want
  for key in "frame-count: $((segments * frames))" "index-chunks: $((segments * chunks))" \
      "index-region: $((segments * chunks * 0x7e00))" "data-start: $((0x8000 + segments * chunks * 0x7e00))" \
      "segment-$segments-frames: $frames" "segment-$segments-index-chunks: $chunks" \
      "segment-1-start: $((0x8000 + segments * chunks * 0x7e00))"; do
    echo "$info" | grep -qx "$key" || { echo "info lacks '$key'"; return 1; }
  done
  local padded size
  padded=$(echo "$info" | sed -n 's/^padded-frame-size: //p')
  size=$(echo "$info" | sed -n 's/^segment-1-size: //p')
  [ -n "$padded" ] && [ "$padded" -ge 120000 ] && [ "$size" -ge $((frames * padded)) ] ||
    { echo "padded frame size '$padded' does not fit segment size '$size'"; return 1; }
  echo "info: $((segments * frames)) frames in $((segments * chunks)) index chunks, data from the first window"
}

qm_aj_main() {
  rm -rf "$qm_aj_work"; mkdir -p "$qm_aj_work"
  # name, segments, frames per segment, frames per index chunk, system
  run_check avi-join-make-1 qm_aj_make one 1 8 4028
  run_check avi-join-make-3 qm_aj_make three 3 6 2 --ntsc
  run_check avi-join-make-12 qm_aj_make twelve 12 3 2
  local name
  for name in one three twelve; do run_check "avi-join-cat-$name" qm_aj_join "$name"; done
  run_check avi-join-info-12 qm_aj_info twelve 12 3 2
  run_check avi-join-info-1 qm_aj_info one 1 8 1
  run_check avi-join-parsers-1 qm_aj_parsers one 8 40000000
  run_check avi-join-parsers-3 qm_aj_parsers three 18 33366667
  run_check avi-join-parsers-12 qm_aj_parsers twelve 36 40000000
  # Third segments: frames 12 to 17 of three (NTSC), 6 to 8 of twelve (PAL).
  run_check avi-join-seek-3 qm_aj_seek three 14 0.4671
  run_check avi-join-seek-12 qm_aj_seek twelve 7 0.28
  local bits
  for bits in 64 32; do
    [ -f "$B/win$bits/bin/quillmark.exe" ] && run_check "avi-join-win$bits" qm_aj_wine "$bits" three
  done
}

qm_aj_main
unset -f qm_aj_info qm_aj_make qm_aj_join qm_aj_wine qm_aj_hashes qm_aj_parsers qm_aj_seek qm_aj_main
