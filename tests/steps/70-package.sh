# The release zip as a user and a developer get it, sourced by scripts/test:
# its listing; stripped binaries that import only system DLLs and carry the
# build's version resource; `quillmark --version`; the examples built from
# the zip alone (the C one at C89, the C++ one with the old string ABI);
# install.cmd (64-bit cmd) and uninstall.cmd (32-bit cmd) run from a folder
# with spaces and non-ASCII letters in a fresh 64-bit Wine prefix of the step's own (with its 32-bit
# side), the keys they leave in both registry views, a 3-segment DV list
# played to the end by each example in both bitnesses, and keys of another
# program left alone.

qm_pk_work="$B/package"
qm_pk_clsid="{F93DCAD3-4E87-4513-B3D1-84FCEBF488FF}"
qm_pk_folder="$qm_pk_work/Quillmark Prüfung ÄÖ"

# qm_pk_wine PROGRAM ARGS...: in the step's own prefix, its output as UTF-8
# (the console programs write the OEM code page, cmd the ANSI one: set
# QM_PK_CODEPAGE). With QM_PK_STDERR=1 error output is kept too, but for the
# sound driver's complaints.
qm_pk_wine() {
  local out rc
  if [ "${QM_PK_STDERR:-0}" = 1 ]; then
    out=$(QM_BUILD_ROOT="$qm_pk_work" "$root/scripts/wine-run" "$@" 2>&1); rc=$?
    out=$(grep -v '^ALSA lib' <<<"$out")
  else
    out=$(QM_BUILD_ROOT="$qm_pk_work" "$root/scripts/wine-run" "$@" 2>/dev/null); rc=$?
  fi
  printf '%s\n' "$out" | tr -d '\r' | iconv -f "${QM_PK_CODEPAGE:-CP437}" -t UTF-8
  return $rc
}

qm_pk_winpath() { local p="Z:$1"; printf '%s' "${p//\//\\}"; }

qm_pk_version() { cat "$B/win64/quillmark-version.txt"; }

# qm_pk_make: the zip, unpacked into the folder the rest of the step uses.
qm_pk_make() {
  rm -rf "$qm_pk_work"; mkdir -p "$qm_pk_work"
  bash scripts/package --from-builds || return 1
  local zip="$B/dist/quillmark-$(qm_pk_version)-windows.zip" expected listing
  # Every public header of the sources, each one reached from the umbrella
  # header (which the examples include, so they compile every header).
  local header
  expected="LICENSE README.txt examples/play_list.c examples/play_list.cpp install.cmd uninstall.cmd
x64/quillmark.ax x64/quillmark.exe x86/quillmark.ax x86/quillmark.exe"
  for header in "$root"/include/quillmark/*.h; do
    header=$(basename "$header")
    expected+=" include/quillmark/$header"
    [ "$header" = Quillmark.h ] || grep -q "^#include \"$header\"" "$root/include/quillmark/Quillmark.h" ||
      { echo "include/quillmark/Quillmark.h does not include $header"; return 1; }
  done
  listing=$(unzip -Z1 "$zip" | grep -v '/$' | sort | tr '\n' ' ')
  [ "$listing" = "$(echo $expected | tr ' ' '\n' | sort | tr '\n' ' ')" ] ||
    { echo "zip listing: $listing"; return 1; }
  mkdir -p "$qm_pk_folder" && unzip -q "$zip" -d "$qm_pk_folder" || return 1
  local text
  for text in install.cmd uninstall.cmd README.txt LICENSE; do
    [ "$(grep -c $'\r$' "$qm_pk_folder/$text")" -eq "$(wc -l <"$qm_pk_folder/$text")" ] ||
      { echo "$text does not end its lines with CR LF"; return 1; }
  done
  grep -q '^## Troubleshooting' "$qm_pk_folder/README.txt" && grep -q 'MIT License' "$qm_pk_folder/LICENSE" ||
    { echo "README.txt or LICENSE lacks its text"; return 1; }
  echo "$(basename "$zip"): $(echo $expected | wc -w) files"
}

# qm_pk_binaries: each of the four products is stripped, imports only
# system DLLs and reads back the build's version; the programs print it.
qm_pk_binaries() {
  local version arch file path imports name info
  version=$(qm_pk_version)
  for arch in x64 x86; do
    for file in quillmark.ax quillmark.exe; do
      path="$qm_pk_folder/$arch/$file"
      if x86_64-w64-mingw32-objdump -h "$path" | grep -q '\.debug'; then echo "$arch/$file has debug sections"; return 1; fi
      imports=$(x86_64-w64-mingw32-objdump -p "$path" | sed -n 's/^\s*DLL Name: //p')
      [ -n "$imports" ] || { echo "no imports found in $arch/$file"; return 1; }
      for name in $imports; do
        case "${name,,}" in
          kernel32.dll|advapi32.dll|ole32.dll|oleaut32.dll|user32.dll|msvcrt.dll|shell32.dll) ;;
          *) echo "$arch/$file imports $name"; return 1 ;;
        esac
      done
      info=$(qm_pk_wine "$B/win64/bin/qm_version_info.exe" "$(qm_pk_winpath "$B/dist/quillmark-$version-windows/$arch/$file")") ||
        { echo "$arch/$file: $info"; return 1; }
      [[ "$info" == *"fixed-file-version: $version.0"* && "$info" == *"FileVersion: $version"* &&
         "$info" == *"ProductName: Quillmark"* && "$info" == *"LegalCopyright: "*"MIT"* &&
         "$info" == *"OriginalFilename: $file"* ]] || { echo "$arch/$file version resource:"; echo "$info"; return 1; }
    done
    info=$(qm_pk_wine "$qm_pk_folder/$arch/quillmark.exe" --version)
    [ "$info" = "quillmark $version" ] || { echo "$arch/quillmark.exe --version: $info"; return 1; }
  done
  echo "stripped, system imports only, version $version in all four; --version: $info"
}

# qm_pk_examples: each example built in the unpacked folder with the command
# its first comment gives, for x64 and for x86, warnings as errors; the C++
# one for x64 with the old string ABI, as a host of another library would be.
qm_pk_examples() {
  local source command extra out
  for source in play_list.c play_list.cpp; do
    command=$(sed -n 's|^[/ *]*\(x86_64-w64-mingw32-g[c+][c+] .*\)$|\1|p' "$qm_pk_folder/examples/$source")
    [ -n "$command" ] || { echo "examples/$source gives no build command"; return 1; }
    out=${command##*-o }; out=${out%% *}
    for arch in x64 x86; do
      extra="-Werror"
      [ "$source" = play_list.c ] && extra+=" -pedantic-errors"
      [ "$source" = play_list.cpp ] && [ $arch = x64 ] && extra+=" -D_GLIBCXX_USE_CXX11_ABI=0"
      local run=$command
      [ $arch = x86 ] && run=${run//x86_64-w64-mingw32/i686-w64-mingw32}
      (cd "$qm_pk_folder" && eval "$run $extra") || { echo "failed: $run $extra"; return 1; }
      mv "$qm_pk_folder/$out" "$qm_pk_work/${out%.exe}-$arch.exe"
    done
    echo "$source: $command"
  done
}

# qm_pk_reg VIEW KEY [VALUE]: the value's data ("<absent>" when it or the key
# is missing; the default value when VALUE is not given).
qm_pk_reg() {
  local out
  if [ -n "${3:-}" ]; then out=$(qm_pk_wine reg query "$2" /v "$3" /reg:$1); else out=$(qm_pk_wine reg query "$2" /ve /reg:$1); fi ||
    { echo "<absent>"; return; }
  # A key without a default value still answers /ve.
  [[ "$out" == *"(value not set)"* ]] && { echo "<absent>"; return; }
  printf '%s\n' "$out" | sed -n 's/^    .*    REG_[A-Z_]*\( \{4\}\)\{0,1\}//p' | head -1
}

# qm_pk_expect VIEW KEY VALUE EXPECTED: EXPECTED may be "<absent>".
qm_pk_expect() {
  local found
  found=$(qm_pk_reg "$1" "$2" "$3")
  [ "${found,,}" = "${4,,}" ] || { echo "reg:$1 $2 [$3]: '$found', expected '$4'"; return 1; }
}

# qm_pk_key_absent VIEW KEY
qm_pk_key_absent() {
  if qm_pk_wine reg query "$2" /reg:$1 >/dev/null; then echo "reg:$1 $2 is still there"; return 1; fi
}

# qm_pk_install: another program's entries first, then install.cmd run in the
# unpacked folder.
qm_pk_install() {
  qm_pk_wine reg add 'HKCR\.dzl\OpenWithProgids' /v Other.Player /t REG_SZ /d "" /f >/dev/null &&
  qm_pk_wine reg add 'HKCR\.mzl' /ve /t REG_SZ /d Other.Type /f >/dev/null || { echo "cannot seed the registry"; return 1; }
  local out rc
  out=$(cd "$qm_pk_folder" && QM_PK_CODEPAGE=CP1252 qm_pk_wine cmd /c install.cmd); rc=$?
  echo "$out"
  [ "$rc" -eq 0 ] && [[ "$out" == *"x64: registered \"$(qm_pk_winpath "$qm_pk_folder")\\x64\\quillmark.ax\""* ]] &&
    [[ "$out" == *"x86: registered \"$(qm_pk_winpath "$qm_pk_folder")\\x86\\quillmark.ax\""* ]] ||
    { echo "install.cmd: exit code $rc"; return 1; }
}

# qm_pk_registered: the keys in both views, each view's class naming its DLL.
qm_pk_registered() {
  local view arch ext failed=0 folder
  folder=$(qm_pk_winpath "$qm_pk_folder")
  for view in 64 32; do
    [ $view = 64 ] && arch=x64 || arch=x86
    qm_pk_expect $view "HKCR\\CLSID\\$qm_pk_clsid\\InprocServer32" "" "$folder\\$arch\\quillmark.ax" || failed=1
    qm_pk_expect $view "HKCR\\CLSID\\$qm_pk_clsid\\InprocServer32" ThreadingModel Both || failed=1
    qm_pk_expect $view 'HKCR\Quillmark.SegmentList' "" "Segmented recording (Quillmark list)" || failed=1
    for ext in .dzl .mzl; do
      qm_pk_expect $view "HKCR\\Media Type\\Extensions\\$ext" "Source Filter" "$qm_pk_clsid" || failed=1
      qm_pk_expect $view "HKCR\\$ext\\OpenWithProgids" Quillmark.SegmentList "" || failed=1
      qm_pk_expect $view "HKLM\\Software\\Microsoft\\Multimedia\\WMPlayer\\Extensions\\$ext" Runtime 0x7 || failed=1
      qm_pk_expect $view "HKLM\\Software\\Microsoft\\Multimedia\\WMPlayer\\Extensions\\$ext" Permissions 0x1 || failed=1
    done
    qm_pk_expect $view 'HKCR\.dzl' "" Quillmark.SegmentList || failed=1
    qm_pk_expect $view 'HKCR\.mzl' "" Other.Type || failed=1
    qm_pk_expect $view 'HKCR\.dzl\OpenWithProgids' Other.Player "" || failed=1
  done
  [ $failed -eq 0 ] && echo "class, extension, file type and player keys in both views"
}

# qm_pk_play: a DV recording of 3 segments of 3 frames (0.12 s each) played
# to the end by each example and bitness, the C one from the list file, the
# C++ one from the segments.
qm_pk_play() {
  "$B/native/bin/qm_make_dv_recording" "$qm_pk_work/dv3" 3 3 >/dev/null || return 1
  local arch out list played
  list=$(qm_pk_winpath "$qm_pk_work/dv3/recording.dzl")
  for arch in x64 x86; do
    out=$(qm_pk_wine "$qm_pk_work/play_list-$arch.exe" "$list") &&
      [[ "$out" == *"played to the end: 0.360 s"* ]] || { echo "play_list ($arch): $out"; return 1; }
    played=$out
    out=$(cd "$qm_pk_work/dv3" && qm_pk_wine "$qm_pk_work/play_list_cpp-$arch.exe" recording01.avi recording02.avi recording03.avi) &&
      [[ "$out" == *"played to the end: 0.360 s"* ]] || { echo "play_list_cpp ($arch): $out"; return 1; }
    out=$(cd "$qm_pk_work/dv3" && QM_PK_STDERR=1 qm_pk_wine "$qm_pk_work/play_list_cpp-$arch.exe" missing1.avi missing2.avi)
    [[ "$out" == *"loading the segments failed (0x80070057)"* ]] || { echo "play_list_cpp ($arch), missing segment: $out"; return 1; }
  done
  echo "both examples, x64 and x86, list and segments: $(grep -o 'played to the end: .*' <<<"$played" | head -1)"
}

# qm_pk_uninstall: uninstall.cmd by its full path from another folder, in
# the 32-bit cmd, which must reach the 64-bit regsvr32 through Sysnative.
qm_pk_uninstall() {
  local out rc
  out=$(cd "$qm_pk_work" && QM_PK_CODEPAGE=CP1252 qm_pk_wine 'C:\windows\syswow64\cmd.exe' /c "$(qm_pk_winpath "$qm_pk_folder")\\uninstall.cmd"); rc=$?
  echo "$out"
  [ "$rc" -eq 0 ] && [[ "$out" == *"x64: unregistered"* ]] && [[ "$out" == *"x86: unregistered"* ]] ||
    { echo "uninstall.cmd: exit code $rc"; return 1; }
}

# qm_pk_unregistered: nothing of ours in either view; the other program's
# entries are still there.
qm_pk_unregistered() {
  local view ext failed=0
  for view in 64 32; do
    qm_pk_key_absent $view "HKCR\\CLSID\\$qm_pk_clsid" || failed=1
    qm_pk_key_absent $view 'HKCR\Quillmark.SegmentList' || failed=1
    for ext in .dzl .mzl; do
      qm_pk_key_absent $view "HKCR\\Media Type\\Extensions\\$ext" || failed=1
      qm_pk_key_absent $view "HKLM\\Software\\Microsoft\\Multimedia\\WMPlayer\\Extensions\\$ext" || failed=1
      qm_pk_expect $view "HKCR\\$ext\\OpenWithProgids" Quillmark.SegmentList "<absent>" || failed=1
    done
    qm_pk_expect $view 'HKCR\.dzl' "" "<absent>" || failed=1
    qm_pk_expect $view 'HKCR\.dzl\OpenWithProgids' Other.Player "" || failed=1
    qm_pk_expect $view 'HKCR\.mzl' "" Other.Type || failed=1
    qm_pk_key_absent $view 'HKCR\.mzl\OpenWithProgids' || failed=1
  done
  [ $failed -eq 0 ] && echo "no key of ours in either view; the other program's entries stay"
}

qm_pk_main() {
  local need
  for need in "$B/win64/bin/quillmark.ax" "$B/win32/bin/quillmark.ax" "$B/win64/bin/qm_version_info.exe" \
      "$B/native/bin/qm_make_dv_recording"; do
    [ -f "$need" ] || { echo "== package: skipped, $need is missing"; return; }
  done
  run_check package-zip qm_pk_make
  [ -f "$qm_pk_folder/install.cmd" ] || return
  run_check package-binaries qm_pk_binaries
  run_check package-examples qm_pk_examples
  run_check package-install qm_pk_install
  run_check package-registered qm_pk_registered
  run_check package-play qm_pk_play
  run_check package-uninstall qm_pk_uninstall
  run_check package-unregistered qm_pk_unregistered
  QM_BUILD_ROOT="$qm_pk_work" scripts/wine-run --stop
}

qm_pk_main
unset -f qm_pk_wine qm_pk_winpath qm_pk_version qm_pk_make qm_pk_binaries qm_pk_examples qm_pk_reg qm_pk_expect \
  qm_pk_key_absent qm_pk_install qm_pk_registered qm_pk_play qm_pk_uninstall qm_pk_unregistered qm_pk_main
