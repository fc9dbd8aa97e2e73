# A DV AVI recording whose middle segment was cut short, sourced by
# scripts/test: joined by `quillmark cat`, ffprobe and GStreamer must read
# the same frames, each equal to the original (ffmpeg's frame hashes against
# the raw frames, GStreamer's demuxed bytes against them), and the header's
# frame count must be theirs. Once with one index chunk per segment, once
# with several (the cut takes the later chunks with it).

qm_step_needs native || return 0

qm_at_work="$B/avi-truncated"
qm_at_rows="$B/robustness-rows/avi-truncated.rows"

qm_at_u32() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }

# qm_at_case NAME PER_CHUNK CUT_FRAME KEPT: 3 segments of 10 PAL frames, the
# second cut 1000 bytes into frame CUT_FRAME; KEPT of its frames stay indexed.
qm_at_case() {
  local name=$1 per=$2 cut=$3 kept=$4 dir="$qm_at_work/$1"
  rm -rf "$dir"
  "$B/native/bin/qm_make_dv_recording" "$dir" 3 10 "$per" >/dev/null || return 1
  local seg="$dir/recording02.avi" s g padded frame_bytes
  s=$(qm_at_u32 "$seg" $((0x90))); g=$(qm_at_u32 "$seg" $((0x28)))
  padded=$(( (s % g) ? s + g - s % g : s )); frame_bytes=$((s - 8))
  # Frames lie from 0xfe00, one stride each; chunks after the second sit between them.
  local m=$((cut / per)) before=0
  [ "$m" -ge 2 ] && before=$((m - 1))
  truncate -s $((0xfe00 + cut * padded + before * 0x7e00 + 8 + 1000)) "$seg"

  "$QM_TOOL_NATIVE" cat "$dir/recording.dzl" -o "$dir/joined.avi" || return 1
  local total=$((20 + kept)) i
  # The original frames that must remain: all of the first and last segment, the middle's first KEPT.
  : >"$dir/expected.dv"
  for i in $(seq 0 9) $(seq 10 $((9 + kept))) $(seq 20 29); do
    dd if="$dir/frames.dv" bs="$frame_bytes" skip="$i" count=1 status=none >>"$dir/expected.dv"
  done

  local header counted
  header=$(qm_at_u32 "$dir/joined.avi" $((0x30)))
  [ "$header" = "$total" ] || { echo "the header counts $header frames, not $total"; return 1; }
  counted=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
    -of csv=p=0 "$dir/joined.avi") || return 1
  [ "$counted" = "$total" ] || { echo "ffprobe reads $counted frames, not $total"; return 1; }
  ffmpeg -nostdin -v error -f dv -i "$dir/expected.dv" -map 0:v -f framemd5 - | grep -v '^#' | cut -d, -f5,6 \
    >"$dir/expected.md5" || return 1
  ffmpeg -nostdin -v error -i "$dir/joined.avi" -map 0:v -f framemd5 - | grep -v '^#' | cut -d, -f5,6 \
    >"$dir/joined.md5" || return 1
  [ "$(wc -l <"$dir/expected.md5")" = "$total" ] || { echo "the expected frames do not decode"; return 1; }
  cmp -s "$dir/expected.md5" "$dir/joined.md5" || { echo "ffmpeg decodes other frames"; return 1; }
  gst-launch-1.0 -q filesrc location="$dir/joined.avi" ! avidemux ! filesink location="$dir/gst.dv" || return 1
  local gst_frames=$(( $(stat -c %s "$dir/gst.dv") / frame_bytes ))
  cmp -s "$dir/gst.dv" "$dir/expected.dv" ||
    { echo "GStreamer demuxes other bytes ($gst_frames frames' worth, not $total)"; return 1; }
  echo "$name|$total frames, ffprobe and GStreamer|all equal to the original" >>"$qm_at_rows"
  echo "$name: $total frames read by ffprobe and GStreamer, each equal to the original"
}

qm_at_main() {
  rm -rf "$qm_at_work"; mkdir -p "$qm_at_work" "$(dirname "$qm_at_rows")"
  : >"$qm_at_rows"
  run_check avi-truncated-one-chunk qm_at_case "truncated middle segment" 4028 6 6
  run_check avi-truncated-chunks qm_at_case "truncated middle, its later chunks lost" 4 5 4
}

qm_at_main
unset -f qm_at_u32 qm_at_case qm_at_main
unset qm_at_work qm_at_rows
