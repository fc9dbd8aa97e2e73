# What `quillmark info` says a stream is, sourced by scripts/test: streams
# made with ffmpeg name their subtype on the `subtype:` line (native and, under
# Wine, Windows), and a recording whose first segment is of no known type
# fails for info and cat, saying so in words (no Windows code on Linux),
# writing nothing.

qm_step_needs native || return 0
qm_step_fixtures stream-subtype-make

qm_st_work="$B/stream-subtype"

# qm_st_make: one short stream per subtype ffmpeg can make, and a WAVE file.
qm_st_make() {
  rm -rf "$qm_st_work"; mkdir -p "$qm_st_work"
  local video=(-f lavfi -i testsrc=size=64x48:rate=25:duration=0.2)
  local ff=(ffmpeg -hide_banner -loglevel error -nostdin -y)
  "${ff[@]}" "${video[@]}" -c:v mpeg2video -f vob "$qm_st_work/program.mpg" &&
  "${ff[@]}" "${video[@]}" -c:v mpeg1video -f mpeg "$qm_st_work/system.mpg" &&
  "${ff[@]}" "${video[@]}" -c:v mpeg1video -f mpeg1video "$qm_st_work/video.m1v" &&
  "${ff[@]}" "${video[@]}" -c:v mpeg2video -f mpeg2video "$qm_st_work/video.m2v" &&
  "${ff[@]}" "${video[@]}" -c:v mpeg2video -f mpegts "$qm_st_work/transport.ts" &&
  "${ff[@]}" "${video[@]}" -c:v mpeg2video -f mpegts -mpegts_m2ts_mode 1 "$qm_st_work/stride.m2ts" &&
  "${ff[@]}" "${video[@]}" -c:v libx264 -f h264 "$qm_st_work/video.264" &&
  "${ff[@]}" -f lavfi -i sine=duration=0.1 -c:a pcm_s16le -f wav "$qm_st_work/tone.wav" || return 1
  printf 'DZMP\r\ntone.wav;\r\nprogram.mpg;\r\n' >"$qm_st_work/tone-first.mzl"
  echo "streams made"
}

qm_st_expected=(
  "program.mpg MEDIASUBTYPE_MPEG2_PROGRAM"
  "system.mpg MEDIASUBTYPE_MPEG1System"
  "video.m1v MEDIASUBTYPE_MPEG1Video"
  "video.m2v MEDIASUBTYPE_MPEG2_VIDEO"
  "transport.ts MEDIASUBTYPE_MPEG2_TRANSPORT"
  "stride.m2ts MEDIASUBTYPE_MPEG2_TRANSPORT_STRIDE"
  "video.264 MEDIASUBTYPE_H264_ES"
)

# qm_st_names TOOL DIR: every stream's subtype line.
qm_st_names() {
  local tool=$1 dir=$2 entry file name got
  for entry in "${qm_st_expected[@]}"; do
    file=${entry% *}; name=${entry#* }
    got=$($tool info "$dir$file" | tr -d '\r' | sed -n 's/^subtype: //p') || return 1
    [ "$got" = "$name" ] || { echo "$file: subtype '$got', expected $name"; return 1; }
  done
  echo "${#qm_st_expected[@]} streams named"
}

# qm_st_unknown: a file of no known type fails both commands, saying what it
# is; in a list it is skipped, first or not, and the first recognised entry
# decides the type.
qm_st_unknown() {
  local name err rc got
  name=tone.wav
  err=$("$QM_TOOL_NATIVE" info "$qm_st_work/$name" 2>&1 >/dev/null); rc=$?
  [ "$rc" -ne 0 ] && [[ "$err" == *"a WAV audio file, which the source does not join (it joins AVI, "* ]] ||
    { echo "info $name: rc $rc: $err"; return 1; }
  err=$("$QM_TOOL_NATIVE" cat "$qm_st_work/$name" -o "$qm_st_work/out" 2>&1); rc=$?
  [ "$rc" -ne 0 ] && [[ "$err" == *"a WAV audio file, which the source does not join"* ]] && [ ! -e "$qm_st_work/out" ] ||
    { echo "cat $name: rc $rc: $err"; return 1; }
  name=tone-first.mzl
  got=$("$QM_TOOL_NATIVE" info "$qm_st_work/$name" | sed -n 's/^subtype: //p') || { echo "info $name failed"; return 1; }
  [ "$got" = "MEDIASUBTYPE_MPEG2_PROGRAM" ] || { echo "info $name: subtype '$got'"; return 1; }
  "$QM_TOOL_NATIVE" cat "$qm_st_work/$name" -o "$qm_st_work/out" 2>/dev/null &&
    cmp -s "$qm_st_work/out" "$qm_st_work/program.mpg" || { echo "cat $name: not program.mpg alone"; return 1; }
  echo "unknown file refused by info and cat; skipped as a list's first entry"
}

qm_st_main() {
  run_check stream-subtype-make qm_st_make
  run_check stream-subtype-native qm_st_names "$QM_TOOL_NATIVE" "$qm_st_work/"
  run_check stream-subtype-unknown qm_st_unknown
  local bits
  for bits in 64 32; do
    [ -f "$B/win$bits/bin/quillmark.exe" ] &&
      run_check "stream-subtype-win$bits" qm_st_names "scripts/wine-run $B/win$bits/bin/quillmark.exe" \
        "Z:${qm_st_work//\//\\}\\"
  done
}

qm_st_main
unset -f qm_st_make qm_st_names qm_st_unknown qm_st_main
unset qm_st_expected
