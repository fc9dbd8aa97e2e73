# A real parser pulls from the reader pin, sourced by scripts/test: a DV AVI
# recording and an MPEG-2 program stream, each in three segments, are read
# under Wine through a filter built on the reader base and decoded by the
# runtime's GStreamer parser; every stream must decode to the same bytes as
# when the runtime's own file source reads the joined file (`quillmark cat`),
# and the video to the recording's frames. A transport stream, which the
# runtime's parser does not decode, and the other two are also read whole
# through IAsyncReader and compared with the joined file byte for byte.

qm_step_needs native || return 0
qm_step_fixtures 'reader-graph-make-*'

qm_rg_work="$B/reader-graph"

# qm_rg_make_dv: three DV AVI segments of 10 frames, 4 frames per index chunk.
qm_rg_make_dv() {
  local dir="$qm_rg_work/dv"
  rm -rf "$dir"; mkdir -p "$dir"
  "$B/native/bin/qm_make_dv_recording" "$dir" 3 10 4 >/dev/null || return 1
  "$QM_TOOL_NATIVE" cat "$dir/recording.dzl" -o "$dir/joined.avi" || return 1
  echo "dv: $(stat -c %s "$dir/joined.avi") joined bytes"
}

# qm_rg_make_ps: a program stream of 2 s of video cut into three segments
# inside packets.
qm_rg_make_ps() {
  local dir="$qm_rg_work/ps"
  rm -rf "$dir"; mkdir -p "$dir"
  qm_make_program_stream "$dir/original.mpg" || return 1
  local size
  size=$(stat -c %s "$dir/original.mpg")
  qm_cut_in_three "$dir/original.mpg" "$dir/seg1.mpg" "$dir/seg2.mpg" "$dir/seg3.mpg"
  printf 'DZMP\r\nseg1.mpg;\r\nseg2.mpg;\r\nseg3.mpg;\r\n' >"$dir/list.mzl"
  "$QM_TOOL_NATIVE" cat "$dir/list.mzl" -o "$dir/joined.mpg" || return 1
  cmp "$dir/original.mpg" "$dir/joined.mpg" || return 1
  local frames
  frames=$(ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames \
    -of csv=p=0 "$dir/joined.mpg" | tr -d ',')
  [ "$frames" = 50 ] || { echo "ffmpeg made $frames video frames, not 50"; return 1; }
  echo "ps: $size joined bytes, $frames video frames"
}

# qm_rg_make_ts: an MPEG-2 transport stream cut into three segments inside packets.
qm_rg_make_ts() {
  local dir="$qm_rg_work/ts"
  rm -rf "$dir"; mkdir -p "$dir"
  ffmpeg -hide_banner -loglevel error -nostdin \
    -f lavfi -i testsrc=size=176x144:rate=25:duration=2 -f lavfi -i sine=frequency=440:duration=2 \
    -c:v mpeg2video -b:v 300k -c:a mp2 -b:a 64k -f mpegts "$dir/original.ts" || return 1
  local size
  size=$(stat -c %s "$dir/original.ts")
  qm_cut_in_three "$dir/original.ts" "$dir/seg1.ts" "$dir/seg2.ts" "$dir/seg3.ts"
  printf 'DZMP\r\nseg1.ts;\r\nseg2.ts;\r\nseg3.ts;\r\n' >"$dir/list.mzl"
  "$QM_TOOL_NATIVE" cat "$dir/list.mzl" -o "$dir/joined.ts" || return 1
  cmp "$dir/original.ts" "$dir/joined.ts" || return 1
  echo "ts: $size joined bytes"
}

# qm_rg_check BITS NAME LIST JOINED FRAMES: the graph check under Wine.
qm_rg_check() {
  local dir="$qm_rg_work/$2"
  local windir="Z:${dir//\//\\}"
  WINEDEBUG=-all scripts/wine-run "$B/win$1/bin/qm_reader_graph_check.exe" \
    "$windir\\$3" "$windir\\$4" "$5" 25 2>/dev/null
}

# qm_rg_bytes BITS NAME LIST JOINED: the whole file through IAsyncReader.
qm_rg_bytes() {
  local dir="$qm_rg_work/$2"
  local windir="Z:${dir//\//\\}"
  scripts/wine-run "$B/win$1/bin/qm_reader_graph_check.exe" --bytes "$windir\\$3" "$windir\\$4"
}

qm_rg_main() {
  rm -rf "$qm_rg_work"; mkdir -p "$qm_rg_work"
  run_check reader-graph-make-dv qm_rg_make_dv
  run_check reader-graph-make-ps qm_rg_make_ps
  run_check reader-graph-make-ts qm_rg_make_ts
  local bits
  for bits in 64 32; do
    [ -f "$B/win$bits/bin/qm_reader_graph_check.exe" ] || continue
    run_check "reader-graph-dv-win$bits" qm_rg_check "$bits" dv recording.dzl joined.avi 30
    run_check "reader-graph-ps-win$bits" qm_rg_check "$bits" ps list.mzl joined.mpg 50
    run_check "reader-bytes-dv-win$bits" qm_rg_bytes "$bits" dv recording.dzl joined.avi
    run_check "reader-bytes-ps-win$bits" qm_rg_bytes "$bits" ps list.mzl joined.mpg
    run_check "reader-bytes-ts-win$bits" qm_rg_bytes "$bits" ts list.mzl joined.ts
  done
}

qm_rg_main
unset -f qm_rg_make_dv qm_rg_make_ps qm_rg_make_ts qm_rg_check qm_rg_bytes qm_rg_main
