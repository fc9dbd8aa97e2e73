# The filter as a user's machine gets it, sourced by scripts/test. For each
# bitness, in a Wine prefix of its own: quillmark.ax imports only system DLLs;
# unregistering it before it was ever registered succeeds; without the
# second-generation filter mapper it registers through the first; `regsvr32` twice
# registers it, and the registry and the filter mapper hold its entries;
# recordings opened by name, their source found through the registered
# extension, play frame for frame as the runtime's file source plays the same
# joined bytes (`quillmark cat`), seeking lands in a later segment, and bad
# input is refused; `regsvr32 /u` twice removes every entry but an extension
# key that has a subkey of its own.

qm_step_needs native || return 0

qm_fi_work="$B/filter"

# qm_fi_make_ps DIR: a program stream of 2 s of video cut into three segments
# inside packets.
qm_fi_make_ps() {
  local dir=$1
  mkdir -p "$dir"
  qm_make_program_stream "$dir/original.mpg" || return 1
  qm_cut_in_three "$dir/original.mpg" "$dir/take1.mpg" "$dir/take2.mpg" "$dir/take3.mpg"
  printf 'DZMP\r\ntake1.mpg;\r\ntake2.mpg;\r\ntake3.mpg;\r\n' >"$dir/recording.mzl"
  "$QM_TOOL_NATIVE" cat "$dir/recording.mzl" -o "$dir/joined.mpg" >/dev/null || return 1
  cmp "$dir/original.mpg" "$dir/joined.mpg"
}

# qm_fi_make: the recordings (DV of 3 segments and of 12 with two index
# chunks each, MPEG-2 program stream of 3) with their joined bytes, and the
# bad inputs.
qm_fi_make() {
  rm -rf "$qm_fi_work"; mkdir -p "$qm_fi_work"
  local make="$B/native/bin/qm_make_dv_recording"
  "$make" "$qm_fi_work/dv3" 3 5 >/dev/null &&
  "$make" "$qm_fi_work/dv12" 12 3 2 >/dev/null || return 1
  local name
  for name in dv3 dv12; do
    "$QM_TOOL_NATIVE" cat "$qm_fi_work/$name/recording.dzl" -o "$qm_fi_work/$name/joined.avi" >/dev/null || return 1
  done
  qm_fi_make_ps "$qm_fi_work/mpeg3" || return 1
  local bad="$qm_fi_work/bad"
  mkdir -p "$bad"
  printf 'DZDV\r\nnot-there-1.avi;\r\nnot-there-2.avi;\r\n' >"$bad/missing.dzl"
  printf 'DZXX\r\n..\\dv3\\recording01.avi;\r\n' >"$bad/badmagic.dzl"
  head -c 4096 "$qm_fi_work/dv3/recording01.avi" >"$bad/cut.avi"
  printf 'DZDV\r\ncut.avi;\r\n' >"$bad/truncated.dzl"
  head -c 20000 /dev/zero | tr '\0' 'q' >"$bad/notavi.avi"
  echo "recordings: dv3 $(stat -c %s "$qm_fi_work/dv3/joined.avi"), dv12 $(stat -c %s "$qm_fi_work/dv12/joined.avi")," \
    "mpeg3 $(stat -c %s "$qm_fi_work/mpeg3/joined.mpg") joined bytes"
}

# qm_fi_imports BITS: the DLLs quillmark.ax imports are all the system's own.
qm_fi_imports() {
  local dll="$B/win$1/bin/quillmark.ax" imports name
  imports=$(x86_64-w64-mingw32-objdump -p "$dll" | sed -n 's/^\s*DLL Name: //p') || return 1
  [ -n "$imports" ] || { echo "no imports found in $dll"; return 1; }
  for name in $imports; do
    case "${name,,}" in
      kernel32.dll|advapi32.dll|ole32.dll|oleaut32.dll|user32.dll|msvcrt.dll) ;;
      *) echo "quillmark.ax (win$1) imports $name"; return 1 ;;
    esac
  done
  echo "win$1 imports:" $imports
}

# qm_fi_wine BITS PROGRAM ARGS...: a program in the bitness's own prefix,
# told where the recordings and the module are.
qm_fi_wine() {
  local bits=$1; shift
  local module="$B/win$bits/bin/quillmark.ax"
  QM_BUILD_ROOT="$B/filter-wine$bits" QM_FILTER_FIXTURES="Z:${qm_fi_work//\//\\}\\" \
    QM_FILTER_MODULE="Z:${module//\//\\}" WINEDEBUG=-all scripts/wine-run "$@" 2>/dev/null
}

# qm_fi_regsvr BITS [/u]: regsvr32 (or regsvr32 /u) twice, each succeeding.
qm_fi_regsvr() {
  local bits=$1 mode=${2:-} module="$B/win$1/bin/quillmark.ax" round
  for round in 1 2; do
    qm_fi_wine "$bits" regsvr32 /s $mode "Z:${module//\//\\}" ||
      { echo "regsvr32 $mode failed in round $round (rc $?)"; return 1; }
  done
  echo "regsvr32${mode:+ $mode}: twice, S_OK"
}

# qm_fi_tests BITS FILTER: the registry and playback tests of one stage.
qm_fi_tests() {
  qm_fi_wine "$1" "$B/win$1/bin/qm_filter_tests.exe" --gtest_filter="$2"
}

# qm_fi_player BITS: the sample player prints its options on standard
# output when asked (exit 0), only on standard error when misused (exit 2);
# it plays a good list by name, and for each kind of failed load keeps the
# HRESULT and names the reason the filter holds (the skipped segments' rows
# among them).
qm_fi_player() {
  local bits=$1 out rc dir="Z:${qm_fi_work//\//\\}" name reason option
  for option in --help -h; do
    out=$(qm_fi_wine "$bits" "$B/win$bits/bin/quillmark-player.exe" "$option"); rc=$?
    [ "$rc" -eq 0 ] && [[ "$out" == *"usage: quillmark-player FILE"* ]] &&
      [[ "$out" == *"--timeout SECONDS       give up after that long (120 by default)"* ]] &&
      [[ "$out" == *"--properties            open the source's property page"* ]] ||
      { echo "$option: rc $rc: $out"; return 1; }
  done
  out=$(qm_fi_wine "$bits" "$B/win$bits/bin/quillmark-player.exe"); rc=$?
  [ "$rc" -eq 2 ] && [ -z "$out" ] || { echo "no file: rc $rc, on standard output: $out"; return 1; }
  echo "--help and -h: the options on standard output, exit 0; no file: exit 2"
  local -a failed=(
    "bad\\badmagic.dzl|the list file has no DZDV/DZMP magic on its first line"
    "bad\\no-such-list.dzl|the list file cannot be opened (not found)"
    "bad\\missing.dzl|no segment opens as a stream of a known type"
  )
  local kind
  for kind in "${failed[@]}"; do
    name=${kind%%|*}; reason=${kind#*|}
    out=$(qm_fi_wine "$bits" "$B/win$bits/bin/quillmark-player.exe" "$dir\\$name"); rc=$?
    out=${out//$'\r'/}
    [ "$rc" -eq 1 ] &&
      [[ "$out" == *"error: loading the file in its registered source failed (0x80070057): $reason"* ]] ||
      { echo "$name: rc $rc: $out"; return 1; }
    echo "$name: $reason"
  done
  out=$(qm_fi_wine "$bits" "$B/win$bits/bin/quillmark-player.exe" "$dir\\bad\\missing.dzl")
  [[ "${out//$'\r'/}" == *"segment 2: skipped $dir\\bad\\not-there-2.avi: missing"* ]] ||
    { echo "missing.dzl: no row for the missing segment: $out"; return 1; }
  out=$(qm_fi_wine "$bits" "$B/win$bits/bin/quillmark-player.exe" "$dir\\dv12\\recording.dzl"); rc=$?
  out=${out//$'\r'/}
  [ "$rc" -eq 0 ] && [[ "$out" == *"source: Quillmark"* ]] && [[ "$out" == *"segments: 12"* ]] ||
    { echo "good list: rc $rc: $out"; return 1; }
  echo "$out" | grep -E '^(frames|duration|mb-per-s):' | tr '\n' ' '; echo
}

# qm_fi_example BITS: examples/play_list.c, built against include/ alone,
# names why a list cannot be loaded and what became of its segments.
qm_fi_example() {
  local bits=$1 cc exe="$qm_fi_work/play_list-win$1.exe" out dir="Z:${qm_fi_work//\//\\}"
  [ "$bits" = 64 ] && cc=x86_64-w64-mingw32-gcc || cc=i686-w64-mingw32-gcc
  $cc -std=c89 -pedantic-errors -Wall -Wextra -Werror -Iinclude examples/play_list.c -o "$exe" -lstrmiids -lole32 -luuid ||
    { echo "play_list.c does not build for win$bits"; return 1; }
  out=$(QM_BUILD_ROOT="$B/filter-wine$bits" WINEDEBUG=-all scripts/wine-run "$exe" "$dir\\bad\\badmagic.dzl" 2>&1 | tr -d '\r')
  [[ "$out" == *"play_list: loading the list failed (0x80070057): the list file has no DZDV/DZMP magic on its first line"* ]] ||
    { echo "badmagic.dzl: $out"; return 1; }
  out=$(QM_BUILD_ROOT="$B/filter-wine$bits" WINEDEBUG=-all scripts/wine-run "$exe" "$dir\\bad\\missing.dzl" 2>&1 | tr -d '\r')
  [[ "$out" == *"failed (0x80070057): no segment opens as a stream of a known type"* ]] &&
    [[ "$out" == *"skipped: $dir\\bad\\not-there-2.avi (missing)"* ]] || { echo "missing.dzl: $out"; return 1; }
  echo "play_list.c (win$bits) names why each list failed"
}

qm_fi_main() {
  run_check filter-recordings qm_fi_make || return
  local bits
  for bits in 64 32; do
    [ -f "$B/win$bits/bin/quillmark.ax" ] && [ -f "$B/win$bits/bin/qm_filter_tests.exe" ] || continue
    run_check "filter-imports-win$bits" qm_fi_imports "$bits"
    rm -rf "$B/filter-wine$bits"
    run_gtest "filter-never-registered-win$bits" qm_fi_tests "$bits" 'NeverRegistered.*:MapperFallback.*'
    run_check "filter-regsvr32-win$bits" qm_fi_regsvr "$bits"
    run_gtest "filter-registered-win$bits" qm_fi_tests "$bits" 'Registered.*:Playback.*:BadInput.*'
    run_check "filter-player-win$bits" qm_fi_player "$bits"
    run_check "filter-example-win$bits" qm_fi_example "$bits"
    run_check "filter-prepare-unregistration-win$bits" qm_fi_tests "$bits" 'PrepareUnregistration.*'
    run_check "filter-regsvr32-u-win$bits" qm_fi_regsvr "$bits" /u
    run_gtest "filter-unregistered-win$bits" qm_fi_tests "$bits" 'Unregistered.*'
    QM_BUILD_ROOT="$B/filter-wine$bits" scripts/wine-run --stop
  done
}

qm_fi_main
unset -f qm_fi_make_ps qm_fi_make qm_fi_imports qm_fi_wine qm_fi_regsvr qm_fi_tests qm_fi_player qm_fi_example qm_fi_main
