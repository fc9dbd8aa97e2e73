# Shared by the test steps: the MPEG files they make and cut into segments.

# qm_make_program_stream FILE: 2 s of MPEG-2 video and 2.5 s of MPEG audio as
# a program stream. The runtime's parser ends a program stream at its estimate
# of the duration, which would drop the last video frame; the longer audio
# keeps every video frame inside it.
qm_make_program_stream() {
  # (Without a mux delay the muxer reports buffer underflows, which are harmless.)
  ffmpeg -hide_banner -loglevel fatal -nostdin \
    -f lavfi -i testsrc=size=176x144:rate=25:duration=2 \
    -f lavfi -i sine=frequency=440:sample_rate=48000:duration=2.5 \
    -c:v mpeg2video -b:v 300k -c:a mp2 -b:a 64k -muxpreload 0 -muxdelay 0 \
    -f vob "$1"
}

# qm_cut_in_three FILE FIRST SECOND THIRD: FILE's bytes split over three files
# at odd offsets, never on a 188-byte or 2048-byte packet boundary.
qm_cut_in_three() {
  local size a b
  size=$(stat -c %s "$1")
  a=$(( size / 3 | 1 )); b=$(( 2 * size / 3 + 101 | 1 ))
  head -c "$a" "$1" >"$2"
  head -c "$b" "$1" | tail -c +"$((a + 1))" >"$3"
  tail -c +"$((b + 1))" "$1" >"$4"
}
