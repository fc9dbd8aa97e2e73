# AVI recordings of any layout, sourced by scripts/test: ffmpeg's segment
# muxer cuts one source into 3 and into 12 AVI segments (DV with PCM audio,
# MJPEG with PCM audio, raw video), `quillmark list` writes their list from
# shuffled names and from one name of the series, and the joined file
# (`quillmark cat`) is checked with real parsers: ffprobe's packets, ffmpeg's
# decoded frames and GStreamer's demuxed frames and duration against the
# segments' own, a seek into the third segment, and under Wine the runtime's
# parser reading through the filter against reading the joined file.
# Segments of another format are left out with the reason; segments a
# capture left unfinished (a RIFF size of 0, no index, no chunk) join as far
# as their bytes go, and --strict refuses what is left out; a recording of
# OpenDML segments past 1 GB joins too, its joined index structure checked
# (avi-structure.py: no stale ix## chunk, every entry on a chunk of its
# stream); camcorder-named TS segments join byte for byte. Files the joiner
# once got wrong join whole between two whole segments, and every hostile
# AVI of the fuzz corpus joins to a file whose index names every chunk of
# its movi lists, in memory proportionate to its bytes.

qm_step_needs native || return 0
qm_step_fixtures 'any-avi-make-*' 'any-avi-list-*' 'any-avi-join-*' 'any-avi-parsers-*' any-avi-mts-series

qm_xa_work="$B/any-avi-join"

# qm_xa_make NAME SEGMENT_SECONDS FFMPEG_OUTPUT_OPTIONS...: a 3 s source at
# 25 frames/s cut into NAME/clip.NNN.avi.
qm_xa_make() {
  local dir="$qm_xa_work/$1" seconds=$2; shift 2
  rm -rf "$dir"; mkdir -p "$dir"
  ffmpeg -hide_banner -loglevel error -nostdin \
    -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 \
    -t 3 "$@" -f segment -segment_time "$seconds" -reset_timestamps 1 "$dir/clip.%03d.avi" || return 1
  echo "$(ls "$dir"/clip.*.avi | wc -l) segments"
}

# qm_xa_list NAME: the list from the names shuffled, and the same from --series.
qm_xa_list() {
  local dir="$qm_xa_work/$1"
  # shellcheck disable=SC2046
  "$QM_TOOL_NATIVE" list -o "$dir/shuffled.dzl" $(ls "$dir"/clip.*.avi | shuf) >/dev/null || return 1
  "$QM_TOOL_NATIVE" list --series "$dir/clip.001.avi" -o "$dir/series.dzl" >/dev/null || return 1
  cmp "$dir/shuffled.dzl" "$dir/series.dzl" || { echo "--series lists other files"; return 1; }
  local want
  want=$(printf 'DZDV\r\n'; for f in "$dir"/clip.*.avi; do printf '%s;\r\n' "$(basename "$f")"; done)
  [ "$(cat "$dir/shuffled.dzl")" = "$want" ] || { echo "the list is not the files in order"; return 1; }
  echo "$(($(wc -l <"$dir/shuffled.dzl") - 1)) files listed in order, --series the same"
}

# qm_xa_join NAME: joined.avi through the list; info names the joiner.
qm_xa_join() {
  local dir="$qm_xa_work/$1"
  "$QM_TOOL_NATIVE" cat "$dir/shuffled.dzl" -o "$dir/joined.avi" || return 1
  "$QM_TOOL_NATIVE" info "$dir/shuffled.dzl" >"$dir/info.txt" || return 1
  grep -qx 'avi-joiner: opendml' "$dir/info.txt" || { echo "info does not name the any-layout AVI joiner"; return 1; }
  local n
  n=$(ls "$dir"/clip.*.avi | wc -l)
  grep -qx "segments-accepted: $n" "$dir/info.txt" || { echo "not all $n segments accepted"; return 1; }
  grep -q '^segment-1-stream-0: vids ' "$dir/info.txt" || { echo "info lacks the streams"; return 1; }
  local structure
  structure=$(python3 tests/steps/avi-structure.py "$dir/joined.avi") || { echo "$structure"; return 1; }
  echo "$(stat -c %s "$dir/joined.avi") bytes joined from $n segments; $structure"
}

# qm_xa_frames FILE [FFMPEG INPUT OPTIONS...]: stream, size and hash of every
# decoded frame, stream by stream in order (timestamps left out: each
# segment's start at 0).
qm_xa_frames() {
  local file=$1; shift
  ffmpeg -nostdin -v error "$@" -i "$file" -map 0 -f framemd5 - | grep -v '^#' |
    awk -F', *' '{ print $1 "," $5 "," $6 }' | sort -s -t, -k1,1
}

# qm_xa_gst FILE v|a: the video (v) or audio (a) buffers GStreamer's
# avidemux delivers, one line each: bytes, pts and duration in ns. (One
# verbose sink a run: two would report each other's buffers now and then.)
qm_xa_gst() {
  local video=(silent=true) audio=()
  [ "$2" = v ] && video=(silent=false)
  # A sink for a pad that never comes would keep the pipeline from starting.
  ffprobe -v error -select_streams a -show_entries stream=index -of csv=p=0 "$1" | grep -q . &&
    audio=(d.audio_0 ! queue ! fakesink name=a "silent=$([ "$2" = a ] && echo false || echo true)")
  gst-launch-1.0 -v filesrc location="$1" ! avidemux name=d \
    d.video_0 ! queue ! fakesink name=v "${video[@]}" "${audio[@]}" 2>&1 |
    grep "chain.*($2:sink)" |
    sed -n 's/.*(\([0-9]*\) bytes,.* pts: \([0-9]*\):\([0-9]*\):\([0-9]*\)\.\([0-9]*\), duration: \([0-9]*\):\([0-9]*\):\([0-9]*\)\.\([0-9]*\),.*/\1 \2 \3 \4 \5 \6 \7 \8 \9/p' |
    awk '{ printf "%d %.0f %.0f\n", $1, (($2*60+$3)*60+$4)*1e9 + $5, (($6*60+$7)*60+$8)*1e9 + $9 }'
}

# qm_xa_parsers NAME: what ffprobe, ffmpeg and GStreamer make of joined.avi
# against what they make of the segments.
qm_xa_parsers() {
  local dir="$qm_xa_work/$1" f
  local packets want
  packets=$(ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$dir/joined.avi" |
    paste -sd' ') || return 1
  want=$(for f in "$dir"/clip.*.avi; do
    ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$f"; done |
    awk -v n="$(ffprobe -v error -show_entries format=nb_streams -of csv=p=0 "$dir/clip.000.avi")" \
      '{ s[(NR - 1) % n] += $1 } END { for (i = 0; i < n; ++i) printf "%s%d", (i ? " " : ""), s[i] }')
  [ "$packets" = "$want" ] || { echo "ffprobe reads packets '$packets', the segments '$want'"; return 1; }

  qm_xa_frames "$dir/joined.avi" >"$dir/joined.md5" || return 1
  for f in "$dir"/clip.*.avi; do qm_xa_frames "$f" || return 1; done | sort -s -t, -k1,1 >"$dir/segments.md5"
  cmp "$dir/joined.md5" "$dir/segments.md5" || { echo "ffmpeg decodes other frames"; return 1; }

  local kind
  for kind in v a; do
    qm_xa_gst "$dir/joined.avi" $kind >"$dir/gst-$kind.txt"
    for f in "$dir"/clip.*.avi; do qm_xa_gst "$f" $kind; done >"$dir/gst-segments-$kind.txt"
  done
  mv "$dir/gst-v.txt" "$dir/gst.txt"; mv "$dir/gst-segments-v.txt" "$dir/gst-segments.txt"
  local frames want_frames end_ns want_ns diff audio want_audio
  frames=$(wc -l <"$dir/gst.txt"); want_frames=$(wc -l <"$dir/gst-segments.txt")
  [ "$frames" -gt 0 ] && [ "$frames" = "$want_frames" ] ||
    { echo "GStreamer delivers $frames video frames, the segments $want_frames"; return 1; }
  cmp <(cut -d' ' -f1 "$dir/gst.txt") <(cut -d' ' -f1 "$dir/gst-segments.txt") >/dev/null ||
    { echo "GStreamer delivers frames of other sizes"; return 1; }
  # Audio may come in buffers of other sizes; all of it must come.
  audio=$(awk '{ n += $1 } END { print n + 0 }' "$dir/gst-a.txt")
  want_audio=$(awk '{ n += $1 } END { print n + 0 }' "$dir/gst-segments-a.txt")
  [ "$audio" = "$want_audio" ] || { echo "GStreamer delivers $audio audio bytes, the segments $want_audio"; return 1; }
  end_ns=$(tail -1 "$dir/gst.txt" | awk '{ printf "%.0f\n", $2 + $3 }')
  want_ns=$(awk '{ d += $3 } END { printf "%.0f\n", d }' "$dir/gst-segments.txt")
  diff=$((end_ns - want_ns)); diff=${diff#-}
  [ "$diff" -lt 1000000 ] || { echo "GStreamer ends at ${end_ns}ns, the segments last ${want_ns}ns"; return 1; }
  echo "$packets packets, $(wc -l <"$dir/joined.md5") decoded frames, $frames GStreamer frames and $audio audio bytes as the segments'"
}

# qm_xa_seek NAME FRAME SECONDS: ffmpeg -ss SECONDS on the joined file
# decodes video frame FRAME (counted over all segments) first.
qm_xa_seek() {
  local dir="$qm_xa_work/$1" frame=$2 seconds=$3 got want
  got=$(qm_xa_frames "$dir/joined.avi" -ss "$seconds" | grep '^0,' | head -1)
  want=$(grep '^0,' "$dir/segments.md5" | sed -n "$((frame + 1))p")
  [ -n "$want" ] && [ "$got" = "$want" ] || { echo "-ss $seconds gave '$got', frame $frame is '$want'"; return 1; }
  echo "-ss $seconds decodes frame $frame"
}

# qm_xa_wine BITS NAME FRAMES: the runtime's parser through the filter
# decodes what it decodes from the joined file.
qm_xa_wine() {
  local dir="$qm_xa_work/$2"
  local windir="Z:${dir//\//\\}"
  WINEDEBUG=-all scripts/wine-run "$B/win$1/bin/qm_reader_graph_check.exe" \
    "$windir\\shuffled.dzl" "$windir\\joined.avi" "$3" 25 2>/dev/null
}

# qm_xa_tool_wine BITS NAME: the Windows tool under Wine lists the same
# series and joins the same bytes.
qm_xa_tool_wine() {
  local dir="$qm_xa_work/$2"
  local windir="Z:${dir//\//\\}"
  scripts/wine-run "$B/win$1/bin/quillmark.exe" list --series "$windir\\clip.001.avi" -o "$windir\\win$1.dzl" \
    >/dev/null 2>&1 || return 1
  cmp "$dir/series.dzl" "$dir/win$1.dzl" || { echo "quillmark.exe lists other files"; return 1; }
  scripts/wine-run "$B/win$1/bin/quillmark.exe" cat "$windir\\win$1.dzl" -o "$windir\\joined-win$1.avi" || return 1
  cmp "$dir/joined.avi" "$dir/joined-win$1.avi" || { echo "quillmark.exe joins other bytes"; return 1; }
  echo "win$1 quillmark.exe: the same list and the same joined file"
}

# qm_xa_other_formats: segments of another frame size and another audio
# rate are left out of a list, each with its reason, and the join of the
# rest is unchanged.
qm_xa_other_formats() {
  local dir="$qm_xa_work/mjpeg3" odd="$qm_xa_work/odd"
  rm -rf "$odd"; mkdir -p "$odd"
  cp "$dir"/clip.*.avi "$odd/"
  ffmpeg -hide_banner -loglevel error -nostdin -f lavfi -i testsrc=size=352x288:rate=25 \
    -f lavfi -i sine=frequency=440:sample_rate=48000 -t 1 -c:v mjpeg -q:v 5 -c:a pcm_s16le -ac 2 "$odd/clip.003.avi" || return 1
  ffmpeg -hide_banner -loglevel error -nostdin -f lavfi -i testsrc=size=720x576:rate=25 \
    -f lavfi -i sine=frequency=440:sample_rate=44100 -t 1 -c:v mjpeg -q:v 5 -c:a pcm_s16le -ac 2 "$odd/clip.004.avi" || return 1
  "$QM_TOOL_NATIVE" list --series "$odd/clip.000.avi" -o "$odd/list.dzl" >/dev/null 2>"$odd/warnings.txt" || return 1
  grep -q "clip.003.avi' left out: stream 0 (vids): frame width 352, the first segment's 720" "$odd/warnings.txt" ||
    { echo "no frame size reason:"; cat "$odd/warnings.txt"; return 1; }
  grep -q "clip.004.avi' left out: stream 1 (auds): sample rate 44100, the first segment's 48000" "$odd/warnings.txt" ||
    { echo "no audio rate reason:"; cat "$odd/warnings.txt"; return 1; }
  grep -q 'clip.00[34]' "$odd/list.dzl" && { echo "a segment of another format was listed"; return 1; }
  # A hand-made list that names them: info says why, the join is the rest's.
  printf 'DZDV\r\nclip.000.avi;\r\nclip.003.avi;\r\nclip.001.avi;\r\nclip.004.avi;\r\nclip.002.avi;\r\n' >"$odd/all.dzl"
  "$QM_TOOL_NATIVE" info "$odd/all.dzl" >"$odd/info.txt" || return 1
  grep -q '^segment-2-reason: not admitted: stream 0 (vids): frame width 352' "$odd/info.txt" || { echo "info gives no reason"; return 1; }
  "$QM_TOOL_NATIVE" cat "$odd/all.dzl" -o "$odd/joined.avi" || return 1
  cmp "$odd/joined.avi" "$dir/joined.avi" || { echo "the join of the rest differs"; return 1; }
  echo "another frame size and another audio rate left out with their reasons"
}

# qm_xa_large: two raw video segments past 1 GB each, which ffmpeg writes
# as OpenDML files with RIFF AVIX parts; the joined file's packets are the
# segments' packets. The joined file goes through a pipe, so that the
# recording takes no more disk than its segments, which are made in scratch
# outside the build and deleted afterwards.
qm_xa_large() {
  local dir
  dir=$(mktemp -d "${TMPDIR:-/tmp}/qm-large-opendml.XXXXXX") || return 1
  # 3840x2160 at 24 bits is 24.9 MB a frame: the muxer starts a RIFF AVIX
  # part once the first passes 1 GB, after frame 44.
  ffmpeg -hide_banner -loglevel error -nostdin -f lavfi -i testsrc=size=3840x2160:rate=25 \
    -frames:v 92 -c:v rawvideo -pix_fmt bgr24 -f segment -segment_frames 46 -reset_timestamps 1 \
    "$dir/big.%03d.avi" || { rm -rf "$dir"; return 1; }
  local rc=0
  qm_xa_large_check "$dir" || rc=1
  rm -rf "$dir"
  return $rc
}

qm_xa_large_check() {
  local dir=$1 f
  for f in "$dir"/big.*.avi; do
    [ "$(stat -c %s "$f")" -gt $((1 << 30)) ] && grep -c AVIX "$f" >/dev/null ||
      { echo "$f is not an OpenDML file past 1 GB"; return 1; }
  done
  # The second segment's last RIFF AVIX as a capture that died leaves it:
  # its size never filled in (0), which means "to the end of the file".
  qm_xa_riff_size "$dir/big.001.avi" last 0 || return 1
  "$QM_TOOL_NATIVE" list --series "$dir/big.000.avi" -o "$dir/big.dzl" >/dev/null || return 1
  "$QM_TOOL_NATIVE" info "$dir/big.dzl" >"$dir/info.txt" || return 1
  local key
  for key in 'segment-1-index: opendml' 'segment-2-riff-parts: 2' 'riff-parts: 4' 'segment-2-stream-0: vids .... chunks 46 length 46'; do
    grep -qx "$key" "$dir/info.txt" || { echo "info lacks '$key'"; return 1; }
  done
  packet_hashes() { ffmpeg -nostdin -v error "$@" -map 0 -c copy -f framemd5 - | grep -v '^#' | cut -d, -f1,5,6; }
  # The joined file once through a pipe to ffmpeg and to the structure check.
  mkfifo "$dir/structure.fifo"
  python3 tests/steps/avi-structure.py - <"$dir/structure.fifo" >"$dir/structure.txt" &
  local checker=$!
  "$QM_TOOL_NATIVE" cat --strict "$dir/big.dzl" -o - | tee "$dir/structure.fifo" |
    packet_hashes -f avi -i - >"$dir/joined.md5" || { wait "$checker"; return 1; }
  wait "$checker" || { cat "$dir/structure.txt"; return 1; }
  for f in "$dir"/big.*.avi; do packet_hashes -i "$f"; done >"$dir/segments.md5"
  [ "$(wc -l <"$dir/joined.md5")" = 92 ] || { echo "ffmpeg reads $(wc -l <"$dir/joined.md5") packets, not 92"; return 1; }
  cmp "$dir/joined.md5" "$dir/segments.md5" || { echo "ffmpeg reads other packets"; return 1; }
  echo "$(grep '^total-length' "$dir/info.txt") from two OpenDML segments (the last RIFF AVIX of size 0):" \
    "the same 92 packets, --strict; $(cat "$dir/structure.txt")"
}

# qm_xa_riff_size FILE first|last SIZE: sets the size field of the file's
# first or last RIFF part.
qm_xa_riff_size() {
  python3 - "$@" <<'PY'
import struct, sys
path, which, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
with open(path, 'r+b') as f:
    f.seek(0, 2); n = f.tell(); at, parts = 0, []
    while at + 12 <= n:
        f.seek(at); head = f.read(12)
        if head[:4] != b'RIFF': break
        parts.append(at)
        at += 8 + struct.unpack_from('<I', head, 4)[0]
    if len(parts) < (2 if which == 'last' else 1): sys.exit('%s: %d RIFF parts' % (path, len(parts)))
    f.seek((parts[-1] if which == 'last' else parts[0]) + 4); f.write(struct.pack('<I', size))
PY
}

# qm_xa_packets FILE: ffprobe's packet count of each stream, on one line.
qm_xa_packets() { ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$1" | paste -sd' '; }

# qm_xa_left_out: segments a capture left unfinished, in the middle of a
# list of three: a RIFF size never filled in joins whole and --strict holds;
# one cut before its idx1, inside its last chunk, is indexed by walking its
# movi list (info says so): ffprobe reads the packets it reads of the
# segment but the cut one, and --strict refuses it; one cut before its first
# chunk is left out saying why.
qm_xa_left_out() {
  local src="$qm_xa_work/mjpeg3" dir="$qm_xa_work/left-out"
  rm -rf "$dir"; mkdir -p "$dir"
  cp "$src"/clip.00[02].avi "$dir/"
  printf 'DZDV\r\nclip.000.avi;\r\nclip.001.avi;\r\nclip.002.avi;\r\n' >"$dir/list.dzl"
  local want got
  cp "$src/clip.001.avi" "$dir/clip.001.avi"; qm_xa_riff_size "$dir/clip.001.avi" first 0 || return 1
  "$QM_TOOL_NATIVE" cat --strict "$dir/list.dzl" -o "$dir/zero.avi" 2>"$dir/zero.err" ||
    { echo "RIFF size 0: cat --strict failed: $(cat "$dir/zero.err")"; return 1; }
  cmp "$dir/zero.avi" "$src/joined.avi" || { echo "RIFF size 0: another join than the segments'"; return 1; }

  local idx1
  idx1=$(grep -abo idx1 "$src/clip.001.avi" | tail -1 | cut -d: -f1)
  head -c "$((idx1 - 100))" "$src/clip.001.avi" >"$dir/clip.001.avi"
  "$QM_TOOL_NATIVE" info "$dir/list.dzl" >"$dir/info.txt" 2>/dev/null || return 1
  grep -q '^segment-2-index: rebuilt' "$dir/info.txt" && grep -q '^segment-2-left-out: 1 chunk left out: ' "$dir/info.txt" ||
    { echo "info does not say the index was rebuilt and what was left out:"; grep '^segment-2' "$dir/info.txt"; return 1; }
  "$QM_TOOL_NATIVE" cat --strict "$dir/list.dzl" -o "$dir/strict.avi" 2>"$dir/strict.err" &&
    { echo "cat --strict joined a segment with a chunk left out"; return 1; }
  grep -q "clip.001.avi': 1 chunk left out" "$dir/strict.err" || { cat "$dir/strict.err"; return 1; }
  "$QM_TOOL_NATIVE" cat "$dir/list.dzl" -o "$dir/joined.avi" 2>/dev/null || return 1
  # ffmpeg reads the cut chunk of the segment as a short packet; the join leaves it out.
  want=$(for f in "$dir"/clip.*.avi; do qm_xa_packets "$f"; done |
    awk '{ v += $1; a += $2 } END { print v, a - 1 }')
  got=$(qm_xa_packets "$dir/joined.avi")
  [ "$got" = "$want" ] || { echo "ffprobe reads packets '$got' of the join, the segments '$want' (less the cut one)"; return 1; }
  local structure
  structure=$(python3 tests/steps/avi-structure.py "$dir/joined.avi") || { echo "$structure"; return 1; }

  head -c "$(($(grep -abo movi "$src/clip.001.avi" | head -1 | cut -d: -f1) + 4))" "$src/clip.001.avi" >"$dir/clip.001.avi"
  "$QM_TOOL_NATIVE" info "$dir/list.dzl" >"$dir/info.txt" 2>/dev/null
  grep -q '^segment-2-reason: not admitted: .*found no chunk of its streams' "$dir/info.txt" ||
    { echo "a segment without chunks:"; grep '^segment-2' "$dir/info.txt"; return 1; }
  echo "RIFF size 0 joins whole under --strict; no index: rebuilt, packets $got as ffprobe's less the cut one," \
    "--strict refuses it; no chunk: left out; $structure"
}

# qm_xa_hostile: a segment whose file ends inside entry 10 of its 14 idx1
# entries (7 frames, the entries in file order), and one whose RIFF AVI and
# movi list have size 0 (5 frames) before a whole RIFF AVIX part (5 more),
# each between two whole segments of 7 frames: info --strict accepts the
# list and says how the segment is indexed; ffprobe and GStreamer read
# every frame of the three from the joined file.
qm_xa_hostile() {
  local dir="$qm_xa_work/hostile" make=tests/steps/hostile-avi.py
  rm -rf "$dir"; mkdir -p "$dir"
  python3 "$make" whole 1 7 "$dir/first.avi" && python3 "$make" whole 3 7 "$dir/last.avi" &&
    python3 "$make" cut-idx1 2 "$dir/cut-idx1.avi" && python3 "$make" unsized-movi-avix 4 "$dir/unsized-movi-avix.avi" ||
    return 1
  local row middle frames parts index info want got summary=""
  for row in cut-idx1:7:1:rebuilt unsized-movi-avix:10:2:rebuilt; do
    IFS=: read -r middle frames parts index <<<"$row"
    printf 'DZDV\r\nfirst.avi;\r\n%s.avi;\r\nlast.avi;\r\n' "$middle" >"$dir/$middle.dzl"
    info=$("$QM_TOOL_NATIVE" info --strict "$dir/$middle.dzl" 2>&1) || { echo "$middle: info --strict: $info"; return 1; }
    local key
    for key in "segment-2-index: $index" "segment-2-riff-parts: $parts" \
      "segment-2-stream-0: vids .... chunks $frames length $frames"; do
      grep -q "^$key" <<<"$info" || { echo "$middle: info lacks '$key':"; grep '^segment-2' <<<"$info"; return 1; }
    done
    "$QM_TOOL_NATIVE" cat --strict "$dir/$middle.dzl" -o "$dir/$middle.joined.avi" || return 1
    want="$((14 + frames)) $((14 + frames))"
    got=$(qm_xa_packets "$dir/$middle.joined.avi")
    [ "$got" = "$want" ] || { echo "$middle: ffprobe reads packets '$got' of the join, not '$want'"; return 1; }
    got=$(qm_xa_gst "$dir/$middle.joined.avi" v | wc -l)
    [ "$got" = "$((14 + frames))" ] || { echo "$middle: GStreamer reads $got video frames, not $((14 + frames))"; return 1; }
    python3 tests/steps/avi-structure.py "$dir/$middle.joined.avi" >"$dir/$middle.structure" ||
      { echo "$middle:"; cat "$dir/$middle.structure"; return 1; }
    summary+="$middle: $((14 + frames)) frames by ffprobe and GStreamer; "
  done
  echo "${summary}every chunk indexed"
}

# qm_xa_wine_hostile BITS: under Wine the runtime's parser through the
# filter decodes every frame of qm_xa_hostile's lists, as it does from
# their joined files.
qm_xa_wine_hostile() {
  local dir="$qm_xa_work/hostile" row middle frames
  local windir="Z:${dir//\//\\}"
  for row in cut-idx1:21 unsized-movi-avix:24; do
    IFS=: read -r middle frames <<<"$row"
    WINEDEBUG=-all scripts/wine-run "$B/win$1/bin/qm_reader_graph_check.exe" \
      "$windir\\$middle.dzl" "$windir\\$middle.joined.avi" "$frames" 25 2>/dev/null || { echo "$middle failed"; return 1; }
  done
}

# qm_xa_corpus: every AVI file of the any-layout joiner's fuzz corpus, and
# an index-less one of 32 MB holding 4 million empty ix00 chunks and one
# frame (too large to keep there), each listed twice: its load's time and
# memory (within 4 times the bytes of the files it reads, beside the tool's
# own), and the joined file's structure (avi-corpus.py): a line for each
# in the check's log.
qm_xa_corpus() {
  local dir="$qm_xa_work/corpus" corpus=tests/fuzz/corpus/fuzz_any_layout_avi_joiner f files=()
  rm -rf "$dir"; mkdir -p "$dir"
  python3 tests/steps/hostile-avi.py ix00 4000000 "$dir/ix00-4-million.avi" || return 1
  for f in "$corpus"/*; do [ "$(head -c 4 "$f" | tr -d '\0')" = RIFF ] && files+=("$f"); done
  local rc=0
  python3 tests/steps/avi-corpus.py "$QM_TOOL_NATIVE" "$dir/work" "${files[@]}" "$dir/ix00-4-million.avi" || rc=1
  rm -rf "$dir"
  return $rc
}

# qm_xa_mts: camcorder-named transport stream segments found by --series
# and joined byte for byte.
qm_xa_mts() {
  local dir="$qm_xa_work/mts"
  rm -rf "$dir"; mkdir -p "$dir"
  ffmpeg -hide_banner -loglevel error -nostdin \
    -f lavfi -i testsrc=size=176x144:rate=25:duration=2 -f lavfi -i sine=frequency=440:duration=2 \
    -c:v mpeg2video -b:v 300k -c:a mp2 -b:a 64k -f mpegts "$dir/original.ts" || return 1
  # A camcorder's files hold whole packets.
  local size a b
  size=$(stat -c %s "$dir/original.ts")
  a=$((size / 3 / 188 * 188)); b=$((2 * size / 3 / 188 * 188))
  head -c "$a" "$dir/original.ts" >"$dir/00000.MTS"
  head -c "$b" "$dir/original.ts" | tail -c +"$((a + 1))" >"$dir/00001.MTS"
  tail -c +"$((b + 1))" "$dir/original.ts" >"$dir/00002.MTS"
  "$QM_TOOL_NATIVE" list --series "$dir/00001.MTS" -o "$dir/camera.mzl" >/dev/null || return 1
  [ "$(cat "$dir/camera.mzl")" = "$(printf 'DZMP\r\n00000.MTS;\r\n00001.MTS;\r\n00002.MTS;\r\n')" ] ||
    { echo "--series lists other files"; return 1; }
  "$QM_TOOL_NATIVE" cat "$dir/camera.mzl" -o "$dir/joined.ts" || return 1
  cmp "$dir/original.ts" "$dir/joined.ts" || return 1
  echo "00000.MTS to 00002.MTS found and joined byte for byte"
}

# qm_xa_list_checks: natural order, a list that would overwrite a segment,
# files of another kind.
qm_xa_list_checks() {
  local dir="$qm_xa_work/names" src="$qm_xa_work/mjpeg3"
  rm -rf "$dir"; mkdir -p "$dir/sub"
  cp "$src/clip.000.avi" "$dir/take2.avi"; cp "$src/clip.001.avi" "$dir/take10.avi"
  cp "$src/clip.002.avi" "$dir/sub/take1.avi"; cp "$qm_xa_work/mts/00000.MTS" "$dir/take3.MTS"
  printf 'not a stream' >"$dir/take4.avi"
  "$QM_TOOL_NATIVE" list -o "$dir/sub/list.dzl" "$dir/take10.avi" "$dir/take3.MTS" "$dir/take4.avi" \
    "$dir/take2.avi" "$dir/sub/take1.avi" >/dev/null 2>"$dir/warnings.txt" || return 1
  [ "$(cat "$dir/sub/list.dzl")" = "$(printf 'DZDV\r\ntake1.avi;\r\n../take2.avi;\r\n../take10.avi;\r\n')" ] ||
    { echo "unexpected list:"; cat -A "$dir/sub/list.dzl"; return 1; }
  [ "$(grep -c 'left out' "$dir/warnings.txt")" = 2 ] || { echo "not one warning per file left out"; return 1; }
  "$QM_TOOL_NATIVE" list -o "$dir/take2.avi" "$dir/take2.avi" 2>/dev/null && { echo "a non-list name was taken"; return 1; }
  cp "$dir/take2.avi" "$dir/seg.dzl"
  if "$QM_TOOL_NATIVE" list -o "$dir/seg.dzl" "$dir/seg.dzl" "$dir/take10.avi" 2>/dev/null ||
      ! cmp -s "$dir/seg.dzl" "$dir/take2.avi"; then
    echo "a segment was overwritten"; return 1
  fi
  echo "natural order, relative names, one warning per file left out, no segment overwritten"
}

qm_xa_main() {
  rm -rf "$qm_xa_work"; mkdir -p "$qm_xa_work"
  local pcm=(-c:a pcm_s16le -ac 2)
  run_check any-avi-make-dv3 qm_xa_make dv3 1 -c:v dvvideo -pix_fmt yuv420p "${pcm[@]}"
  run_check any-avi-make-dv12 qm_xa_make dv12 0.25 -c:v dvvideo -pix_fmt yuv420p "${pcm[@]}"
  run_check any-avi-make-mjpeg3 qm_xa_make mjpeg3 1 -c:v mjpeg -q:v 5 "${pcm[@]}"
  run_check any-avi-make-mjpeg12 qm_xa_make mjpeg12 0.25 -c:v mjpeg -q:v 5 "${pcm[@]}"
  run_check any-avi-make-raw3 qm_xa_make raw3 1 -an -vf scale=176:144 -c:v rawvideo -pix_fmt bgr24
  run_check any-avi-make-raw12 qm_xa_make raw12 0.25 -an -vf scale=176:144 -c:v rawvideo -pix_fmt bgr24
  local name
  for name in dv3 dv12 mjpeg3 mjpeg12 raw3 raw12; do
    run_check "any-avi-list-$name" qm_xa_list "$name"
    run_check "any-avi-join-$name" qm_xa_join "$name"
    run_check "any-avi-parsers-$name" qm_xa_parsers "$name"
  done
  # The third segment of three 1 s segments starts at frame 50; of twelve
  # 0.25 s segments (6 or 7 frames each) it holds frame 14.
  run_check any-avi-seek-dv3 qm_xa_seek dv3 55 2.2
  run_check any-avi-seek-mjpeg12 qm_xa_seek mjpeg12 14 0.56
  run_check any-avi-other-formats qm_xa_other_formats
  run_check any-avi-left-out qm_xa_left_out
  run_check any-avi-hostile qm_xa_hostile
  run_check any-avi-fuzz-corpus qm_xa_corpus
  run_check any-avi-mts-series qm_xa_mts
  run_check any-avi-list-checks qm_xa_list_checks
  local bits
  for bits in 64 32; do
    [ -f "$B/win$bits/bin/quillmark.exe" ] && run_check "any-avi-tool-win$bits" qm_xa_tool_wine "$bits" mjpeg12
    [ -f "$B/win$bits/bin/qm_reader_graph_check.exe" ] || continue
    run_check "any-avi-graph-dv3-win$bits" qm_xa_wine "$bits" dv3 75
    run_check "any-avi-graph-mjpeg12-win$bits" qm_xa_wine "$bits" mjpeg12 75
    run_check "any-avi-graph-hostile-win$bits" qm_xa_wine_hostile "$bits"
  done
  run_check any-avi-large-opendml qm_xa_large
}

qm_xa_main
unset -f qm_xa_make qm_xa_list qm_xa_join qm_xa_frames qm_xa_gst qm_xa_parsers qm_xa_seek qm_xa_wine qm_xa_tool_wine \
  qm_xa_other_formats qm_xa_large qm_xa_large_check qm_xa_mts qm_xa_list_checks qm_xa_main \
  qm_xa_riff_size qm_xa_packets qm_xa_left_out qm_xa_hostile qm_xa_wine_hostile qm_xa_corpus
