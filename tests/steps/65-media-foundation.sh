# The Media Foundation byte stream handler, sourced by scripts/test. For each
# bitness, in a Wine prefix of its own: after `regsvr32`, lists opened by name
# through the system's source resolver deliver the samples of their joined
# files (`quillmark cat`), also from a time in the third segment; our byte
# stream serves the joined bytes; bad lists fail and the next good one plays;
# `regsvr32 /u` leaves no handler value of ours and another handler's value.
# The playback again with the OpenOnRead value set gives the same samples.

qm_step_needs native || return 0

qm_mf_work="$B/mediafoundation"

qm_mf_make() {
  rm -rf "$qm_mf_work"; mkdir -p "$qm_mf_work"
  local make="$B/native/bin/qm_make_dv_recording" name
  "$make" "$qm_mf_work/dv3" 3 5 >/dev/null &&
  "$make" "$qm_mf_work/dv12" 12 3 2 >/dev/null || return 1
  for name in dv3 dv12; do
    "$QM_TOOL_NATIVE" cat "$qm_mf_work/$name/recording.dzl" -o "$qm_mf_work/$name/joined.avi" >/dev/null || return 1
  done
  local dir="$qm_mf_work/mpeg3"
  mkdir -p "$dir"
  qm_make_program_stream "$dir/original.mpg" || return 1
  qm_cut_in_three "$dir/original.mpg" "$dir/take1.mpg" "$dir/take2.mpg" "$dir/take3.mpg"
  printf 'DZMP\r\ntake1.mpg;\r\ntake2.mpg;\r\ntake3.mpg;\r\n' >"$dir/recording.mzl"
  # Text after the magic on the header line, and a last line without break.
  printf 'DZMP \r\ntake1.mpg;\r\ntake2.mpg;\r\ntake3.mpg' >"$dir/header-space.mzl"
  printf 'DZDV v2\r\nrecording01.avi;\r\nrecording02.avi;\r\nrecording03.avi;\r\n' >"$qm_mf_work/dv3/header-version.dzl"
  "$QM_TOOL_NATIVE" cat "$dir/recording.mzl" -o "$dir/joined.mpg" >/dev/null || return 1
  # The dv3 recording again under Cyrillic names, its list in UTF-8.
  local cyr="$qm_mf_work/Видео"
  mkdir -p "$cyr"
  cp "$qm_mf_work/dv3/recording01.avi" "$cyr/Прогулка 1.avi" && cp "$qm_mf_work/dv3/recording02.avi" "$cyr/Прогулка 2.avi" &&
    cp "$qm_mf_work/dv3/recording03.avi" "$cyr/Прогулка 3.avi" || return 1
  printf '\xef\xbb\xbfDZDV\r\nПрогулка 1.avi;\r\nПрогулка 2.avi;\r\nПрогулка 3.avi;\r\n' >"$cyr/Прогулка.dzl"
  local bad="$qm_mf_work/bad"
  mkdir -p "$bad"
  printf 'DZDV\r\nnot-there-1.avi;\r\nnot-there-2.avi;\r\n' >"$bad/missing.dzl"
  printf 'DZXX\r\n..\\dv3\\recording01.avi;\r\n' >"$bad/badmagic.dzl"
  head -c 4096 "$qm_mf_work/dv3/recording01.avi" >"$bad/cut.avi"
  printf 'DZDV\r\ncut.avi;\r\n' >"$bad/truncated.dzl"
  # A pack header and then nothing a parser can use: recognised, not playable.
  { printf '\x00\x00\x01\xba\x44'; head -c 30000 /dev/zero | tr '\0' 'q'; } >"$bad/junk.mpg"
  printf 'DZMP\r\njunk.mpg;\r\n' >"$bad/unplayable.mzl"
  echo "recordings: dv3 $(stat -c %s "$qm_mf_work/dv3/joined.avi"), dv12 $(stat -c %s "$qm_mf_work/dv12/joined.avi")," \
    "mpeg3 $(stat -c %s "$qm_mf_work/mpeg3/joined.mpg") joined bytes"
}

# qm_mf_open_on_read BITS: the lists played through the source resolver
# again with the OpenOnRead value set: the handler's load opens each
# segment but the first at its first read, and the samples are the same.
qm_mf_open_on_read() {
  local bits=$1 rc
  qm_mf_wine "$bits" reg add 'HKCU\Software\Quillmark' /v OpenOnRead /t REG_DWORD /d 1 /f >/dev/null || return 1
  qm_mf_wine "$bits" "$B/win$bits/bin/qm_mf_tests.exe" --gtest_filter='Registered/ResolverPlayback.*'; rc=$?
  qm_mf_wine "$bits" reg delete 'HKCU\Software\Quillmark' /v OpenOnRead /f >/dev/null
  return $rc
}

# qm_mf_wine BITS PROGRAM ARGS...: a program in the bitness's own prefix.
qm_mf_wine() {
  local bits=$1; shift
  QM_BUILD_ROOT="$B/mf-wine$bits" QM_MF_FIXTURES="Z:${qm_mf_work//\//\\}\\" WINEDEBUG=-all \
    timeout 300 scripts/wine-run "$@" 2>/dev/null
}

qm_mf_regsvr() {
  local module="$B/win$1/bin/quillmark.ax"
  local mode=${2:-}
  qm_mf_wine "$1" regsvr32 /s $mode "Z:${module//\//\\}" || { echo "regsvr32 $mode failed (rc $?)"; return 1; }
  echo "regsvr32${mode:+ $mode}: S_OK"
}

qm_mf_main() {
  run_check mf-recordings qm_mf_make || return
  local bits
  for bits in 64 32; do
    [ -f "$B/win$bits/bin/qm_mf_tests.exe" ] || continue
    rm -rf "$B/mf-wine$bits"
    run_gtest "mf-bytestream-win$bits" qm_mf_wine "$bits" "$B/win$bits/bin/qm_mf_tests.exe" \
      --gtest_filter='ByteStream*:FileUrl.*'
    run_check "mf-regsvr32-win$bits" qm_mf_regsvr "$bits"
    run_gtest "mf-registered-win$bits" qm_mf_wine "$bits" "$B/win$bits/bin/qm_mf_tests.exe" \
      --gtest_filter='Registered*'
    run_gtest "mf-open-on-read-win$bits" qm_mf_open_on_read "$bits"
    run_gtest "mf-prepare-unregistration-win$bits" qm_mf_wine "$bits" "$B/win$bits/bin/qm_mf_tests.exe" \
      --gtest_filter='PrepareUnregistration.*'
    run_check "mf-regsvr32-u-win$bits" qm_mf_regsvr "$bits" /u
    run_gtest "mf-unregistered-win$bits" qm_mf_wine "$bits" "$B/win$bits/bin/qm_mf_tests.exe" \
      --gtest_filter='Unregistered.*'
    QM_BUILD_ROOT="$B/mf-wine$bits" scripts/wine-run --stop
  done
}

qm_mf_main
unset -f qm_mf_make qm_mf_wine qm_mf_regsvr qm_mf_main
