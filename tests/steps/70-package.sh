# The release as a user and a developer get it, sourced by scripts/test:
# the zip's listing and README.txt; stripped binaries that import only
# system DLLs and carry the build's version resource; `quillmark --version`;
# the examples built from the zip alone (the C one at C89, the C++ one with
# the old string ABI); the headers used from C89, C++98 and C++20 by both
# mingw-w64 compilers and clang, loading the zip's DLL without registration;
# install.cmd (64-bit cmd) and uninstall.cmd (32-bit cmd) run from a folder
# with spaces and non-ASCII letters in a fresh 64-bit Wine prefix of the
# step's own (with its 32-bit side), and refusing a folder whose name holds
# '%'; the MSI installed (over the previous version), repaired and removed
# with msiexec in another fresh prefix. For each: the keys in both registry
# views, a 3-segment DV list and one missing its middle segment played by
# the shipped player in both bitnesses, another program's keys and its
# replaced "Source Filter" value back after removal, and the registry as
# before installing but for Wine's own bookkeeping.

qm_pk_work="$B/package"
qm_pk_clsid="{F93DCAD3-4E87-4513-B3D1-84FCEBF488FF}"
qm_pk_folder="$qm_pk_work/Quillmark Prüfung ÄÖ"
# Another program's source filter for .dzl, which installing replaces.
qm_pk_other="{0A5E7A1F-1111-4222-8333-0000000D21A0}"

# qm_pk_wine PROGRAM ARGS...: in the step's own prefix, its output as UTF-8
# (the console programs write the OEM code page, cmd the ANSI one: set
# QM_PK_CODEPAGE). With QM_PK_STDERR=1 error output is kept too, but for the
# sound driver's complaints. qm_pk_root names another prefix's build root.
qm_pk_wine() {
  local out rc
  if [ "${QM_PK_STDERR:-0}" = 1 ]; then
    out=$(QM_BUILD_ROOT="${qm_pk_root:-$qm_pk_work}" "$root/scripts/wine-run" "$@" 2>&1); rc=$?
    out=$(grep -v '^ALSA lib' <<<"$out")
  else
    out=$(QM_BUILD_ROOT="${qm_pk_root:-$qm_pk_work}" "$root/scripts/wine-run" "$@" 2>/dev/null); rc=$?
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
x64/quillmark.ax x64/quillmark.exe x64/quillmark-player.exe x86/quillmark.ax x86/quillmark.exe x86/quillmark-player.exe"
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
  grep -q 'MIT License' "$qm_pk_folder/LICENSE" || { echo "LICENSE lacks its text"; return 1; }
  # A manual of its own: what Quillmark is first, then each task.
  sed -n 3p "$qm_pk_folder/README.txt" | grep -q '^Quillmark lets Windows media applications' ||
    { echo "README.txt does not open by saying what Quillmark is"; return 1; }
  local section
  for section in Install 'Check that it works' 'A missing segment' 'The property page' Uninstall Troubleshooting \
      'For developers: embedding the filter'; do
    grep -q "^## $section" "$qm_pk_folder/README.txt" || { echo "README.txt has no section '$section'"; return 1; }
  done
  for section in 'quillmark list' ISegmentSourceInfo DllGetClassObject apartment 'GetFileVersionInfoW' '.msi'; do
    grep -qi -- "$section" "$qm_pk_folder/README.txt" || { echo "README.txt never mentions $section"; return 1; }
  done
  [ -s "$B/dist/quillmark-$(qm_pk_version)-windows.msi" ] || { echo "no installer beside the zip"; return 1; }
  echo "$(basename "$zip"): $(echo $expected | wc -w) files; README.txt a manual of its own; the installer beside it"
}

# qm_pk_binaries: each of the four products is stripped, imports only
# system DLLs and reads back the build's version; the programs print it.
qm_pk_binaries() {
  local version arch file path imports name info
  version=$(qm_pk_version)
  for arch in x64 x86; do
    for file in quillmark.ax quillmark.exe quillmark-player.exe; do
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
  echo "stripped, system imports only, version $version in all six; --version: $info"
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

# qm_pk_embedding: tests/embedding's C and C++ programs built against the
# zip's include/ alone (C89 with -pedantic-errors; C++98 and C++20) by each
# mingw-w64 compiler and by clang targeting mingw-w64, for x64 and x86, and
# each run on the zip's DLL of its bitness, loaded without registration: a
# good list, then a reload from missing paths, which must fail and leave the
# served recording reported apart from the failed attempt.
qm_pk_embedding() {
  local triple arch lib cxxdirs compiler std out exe list count=0
  list="$qm_pk_work/embed"
  "$B/native/bin/qm_make_dv_recording" "$list" 3 3 >/dev/null || return 1
  for triple in x86_64 i686; do
    [ $triple = x86_64 ] && arch=x64 || arch=x86
    lib=$(dirname "$($triple-w64-mingw32-gcc -print-libgcc-file-name)")
    # clang finds the mingw-w64 C headers itself, the C++ library's through g++.
    cxxdirs=$($triple-w64-mingw32-g++ -E -x c++ - -v </dev/null 2>&1 | sed -n '/search starts here/,/End of search/p' |
      grep 'c++' | sed 's/^ */-isystem /' | tr '\n' ' ')
    for compiler in gcc "clang --target=$triple-w64-mingw32 -L$lib"; do
      [ "$compiler" = gcc ] && compiler=$triple-w64-mingw32-gcc
      exe="$qm_pk_work/embed-c-${compiler%% *}-$arch.exe"
      (cd "$qm_pk_folder" && $compiler -std=c89 -pedantic-errors -Wall -Werror -Iinclude "$root/tests/embedding/EmbedCheck.c" \
        -o "$exe" -lstrmiids -lole32 -luuid) || { echo "failed: $compiler C89"; return 1; }
      set -- "$exe"
      for std in c++98 c++20; do
        exe="$qm_pk_work/embed-$std-${compiler%% *}-$arch.exe"
        local cxx=${compiler/gcc/g++} flags=""
        # The platform's own headers use long long, a C++11 word that clang flags in C++98.
        [[ "$cxx" == clang* ]] && cxx="clang++ ${compiler#clang } $cxxdirs" && flags="-Wno-long-long"
        (cd "$qm_pk_folder" && $cxx -std=$std -pedantic-errors $flags -Wall -Werror -Iinclude "$root/tests/embedding/EmbedCheck.cpp" \
          -o "$exe" -static -lstrmiids -lole32 -luuid) || { echo "failed: $cxx $std"; return 1; }
        set -- "$@" "$exe"
      done
      for exe in "$@"; do
        out=$(qm_pk_wine "$exe" "$(qm_pk_winpath "$qm_pk_folder/$arch/quillmark.ax")" "$(qm_pk_winpath "$list/recording.dzl")" \
          "$(qm_pk_winpath "$list/gone1.avi")" "$(qm_pk_winpath "$list/gone2.avi")") &&
          [[ "$out" == *"served: result 0x00000000, 3 of 3 accepted, length "*", duration 3600000"* ]] &&
          [[ "$out" == *"last: result 0x80070057, 0 of 2 accepted, length 0"* ]] &&
          [[ "$out" == *"last 2: skipped"*": missing"* ]] && [[ "$out" == *": all held"* ]] ||
          { echo "$(basename "$exe"):"; echo "$out"; return 1; }
        count=$((count + 1))
      done
    done
  done
  echo "$count programs (C89, C++98, C++20; gcc/g++ and clang; x64 and x86) embed the zip's DLL from its headers alone"
}

# qm_pk_seed: another program's entries, before anything of ours: an
# OpenWithProgids entry, a default type, and the .dzl source filter in both views.
qm_pk_seed() {
  local view
  qm_pk_wine reg add 'HKCR\.dzl\OpenWithProgids' /v Other.Player /t REG_SZ /d "" /f >/dev/null &&
  qm_pk_wine reg add 'HKCR\.mzl' /ve /t REG_SZ /d Other.Type /f >/dev/null || { echo "cannot seed the registry"; return 1; }
  for view in 64 32; do
    qm_pk_wine reg add 'HKCR\Media Type\Extensions\.dzl' /v "Source Filter" /t REG_SZ /d "$qm_pk_other" /f /reg:$view >/dev/null ||
      { echo "cannot seed the registry"; return 1; }
  done
}

# qm_pk_snapshot OUT: the prefix's machine registry, both views, as sorted
# "key | value" lines, with the times Wine stamps on keys left out and
# Wine's own bookkeeping (the installer's database of products, components
# and folders, its restart and temporary keys, the hardware and session
# keys it rewrites at each start) filtered away.
qm_pk_snapshot() {
  QM_BUILD_ROOT="${qm_pk_root:-$qm_pk_work}" "$root/scripts/wine-run" --stop
  awk '
    /^\[/ { key = $0; sub(/\] [0-9]+$/, "]", key); print key; next }
    /^#time=/ || /^#/ || /^$/ || /^WINE REGISTRY/ { next }
    { print key " | " $0 }' "${qm_pk_root:-$qm_pk_work}/wine/system.reg" |
    grep -Eiv '^\[(Software\\\\(Wow6432Node\\\\)?Microsoft\\\\Windows\\\\CurrentVersion\\\\(Installer|MMDevices|Uninstall\\\\\{[^]]*\}|Explorer|Run|RunOnce)|Software\\\\(Wow6432Node\\\\)?Classes\\\\Installer|System\\\\|Hardware\\\\|Software\\\\(Wow6432Node\\\\)?Microsoft\\\\Windows NT\\\\CurrentVersion\\\\(Perflib|ProfileList|Fonts))' |
    grep -Eiv '\]( \| .*)?(InstallTime|"LastBootTime"|"VolatileEnvironment")' |
    LC_ALL=C sort >"$1"
}

# qm_pk_same_registry BEFORE AFTER: the snapshots agree; the lines that
# differ are printed otherwise.
qm_pk_same_registry() {
  local difference
  difference=$(diff "$1" "$2" | grep '^[<>]')
  [ -z "$difference" ] && return 0
  echo "the registry differs from its state before installing:"; head -40 <<<"$difference"; return 1
}

# qm_pk_install: another program's entries first, then install.cmd run in the
# unpacked folder.
qm_pk_install() {
  qm_pk_seed || return 1
  qm_pk_snapshot "$qm_pk_work/registry-before.txt"
  local out rc
  out=$(cd "$qm_pk_folder" && QM_PK_CODEPAGE=CP1252 qm_pk_wine cmd /c install.cmd); rc=$?
  echo "$out"
  [ "$rc" -eq 0 ] && [[ "$out" == *"x64: registered \"$(qm_pk_winpath "$qm_pk_folder")\\x64\\quillmark.ax\""* ]] &&
    [[ "$out" == *"x86: registered \"$(qm_pk_winpath "$qm_pk_folder")\\x86\\quillmark.ax\""* ]] ||
    { echo "install.cmd: exit code $rc"; return 1; }
}

# qm_pk_registered FOLDER64 FOLDER86: the keys in both views, each view's
# class naming its DLL in its folder (Windows paths).
qm_pk_registered() {
  local view folder ext failed=0
  for view in 64 32; do
    [ $view = 64 ] && folder=$1 || folder=$2
    qm_pk_expect $view "HKCR\\CLSID\\$qm_pk_clsid\\InprocServer32" "" "$folder\\quillmark.ax" || failed=1
    qm_pk_expect $view "HKCR\\CLSID\\$qm_pk_clsid\\InprocServer32" ThreadingModel Both || failed=1
    qm_pk_expect $view 'HKCR\Quillmark.SegmentList' "" "Segmented recording (Quillmark list)" || failed=1
    # The file type is one key for both views: the 64-bit module's icon and player.
    qm_pk_expect $view 'HKCR\Quillmark.SegmentList\DefaultIcon' "" "$1\\quillmark.ax,-101" || failed=1
    qm_pk_expect $view 'HKCR\Quillmark.SegmentList\shell\open\command' "" \
      '"C:\Program Files\Windows Media Player\wmplayer.exe" "%1"' || failed=1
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
  [ $failed -eq 0 ] && echo "class, extension, file type (icon, play verb) and player keys in both views"
}

qm_pk_zip_registered() {
  local folder
  folder=$(qm_pk_winpath "$qm_pk_folder")
  qm_pk_registered "$folder\\x64" "$folder\\x86"
}

# qm_pk_recordings: a DV recording of 3 segments of 3 frames (0.12 s each),
# and its list again with the middle segment gone.
qm_pk_recordings() {
  [ -f "$qm_pk_work/dv3/gap.dzl" ] && return 0
  "$B/native/bin/qm_make_dv_recording" "$qm_pk_work/dv3" 3 3 >/dev/null || return 1
  printf 'DZDV\r\nrecording01.avi;\r\nnot-there02.avi;\r\nrecording03.avi;\r\n' >"$qm_pk_work/dv3/gap.dzl"
}

# qm_pk_player DIR64 DIR86: the shipped player of each bitness (Windows
# folders) plays the list to the end through the registered filter, and says
# of the list with a gap which segment it skipped and why.
qm_pk_player() {
  qm_pk_recordings || return 1
  local arch dir out
  for arch in x64 x86; do
    [ $arch = x64 ] && dir=$1 || dir=$2
    out=$(qm_pk_wine "$dir\\quillmark-player.exe" "$(qm_pk_winpath "$qm_pk_work/dv3/recording.dzl")")
    [[ "$out" == *"source: Quillmark"* && "$out" == *"segments: 3 in the list, 3 accepted, 0 skipped"* &&
       "$out" == *"recording-duration: 0.360 s"* ]] ||
      { echo "quillmark-player ($arch):"; echo "$out"; return 1; }
    out=$(qm_pk_wine "$dir\\quillmark-player.exe" "$(qm_pk_winpath "$qm_pk_work/dv3/gap.dzl")")
    [[ "$out" == *"segments: 3 in the list, 2 accepted, 1 skipped"* &&
       "$out" == *"segment 2: skipped "*"not-there02.avi: missing"* &&
       "$out" == *"recording-duration: 0.240 s"* ]] || { echo "quillmark-player ($arch), a segment missing:"; echo "$out"; return 1; }
  done
  echo "the shipped player, x64 and x86: 3 of 3 segments, 0.360 s; with the middle one gone: 2 of 3, 0.240 s, 'missing'"
}

# qm_pk_play: each example and bitness plays the recording to the end, the
# C one from the list file, the C++ one from the segments.
qm_pk_play() {
  qm_pk_recordings || return 1
  local arch out list played
  list=$(qm_pk_winpath "$qm_pk_work/dv3/recording.dzl")
  for arch in x64 x86; do
    out=$(qm_pk_wine "$qm_pk_work/play_list-$arch.exe" "$list") &&
      [[ "$out" == *"segments: 3 of 3 accepted"* && "$out" == *"played to the end: 0.360 s"* ]] ||
      { echo "play_list ($arch): $out"; return 1; }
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

# qm_pk_unregistered: nothing of ours in either view, the other program's
# source filter back, and the registry as it was before installing.
qm_pk_unregistered() {
  local view ext failed=0
  for view in 64 32; do
    qm_pk_key_absent $view "HKCR\\CLSID\\$qm_pk_clsid" || failed=1
    qm_pk_key_absent $view 'HKCR\Quillmark.SegmentList' || failed=1
    qm_pk_expect $view 'HKCR\Media Type\Extensions\.dzl' "Source Filter" "$qm_pk_other" || failed=1
    qm_pk_key_absent $view 'HKCR\Media Type\Extensions\.mzl' || failed=1
    qm_pk_key_absent $view 'HKLM\Software\Microsoft\Windows Media Foundation\ByteStreamHandlers' || failed=1
    qm_pk_key_absent $view 'HKLM\Software\Quillmark' || failed=1
    for ext in .dzl .mzl; do
      qm_pk_key_absent $view "HKLM\\Software\\Microsoft\\Multimedia\\WMPlayer\\Extensions\\$ext" || failed=1
      qm_pk_expect $view "HKCR\\$ext\\OpenWithProgids" Quillmark.SegmentList "<absent>" || failed=1
    done
    qm_pk_expect $view 'HKCR\.dzl' "" "<absent>" || failed=1
    qm_pk_expect $view 'HKCR\.dzl\OpenWithProgids' Other.Player "" || failed=1
    qm_pk_expect $view 'HKCR\.mzl' "" Other.Type || failed=1
  done
  [ $failed -eq 0 ] || return 1
  qm_pk_snapshot "${qm_pk_root:-$qm_pk_work}/registry-after.txt"
  qm_pk_same_registry "${qm_pk_root:-$qm_pk_work}/registry-before.txt" "${qm_pk_root:-$qm_pk_work}/registry-after.txt" || return 1
  echo "no key of ours in either view; the other program's entries and source filter back; the registry as before"
}

# qm_pk_percent: install.cmd from a folder whose name holds '%' refuses
# with the reason and registers nothing.
qm_pk_percent() {
  local folder="$qm_pk_work/Q 100%" out rc
  rm -rf "$folder"; mkdir -p "$folder" && cp -r "$qm_pk_folder/." "$folder/" || return 1
  out=$(cd "$folder" && QM_PK_CODEPAGE=CP1252 qm_pk_wine cmd /c install.cmd); rc=$?
  rm -rf "$folder"
  [ "$rc" -eq 3 ] && [[ "$out" == *"cannot find its own folder"*'such as "%"'* ]] ||
    { echo "install.cmd in 'Q 100%': exit code $rc:"; echo "$out"; return 1; }
  qm_pk_key_absent 64 "HKCR\\CLSID\\$qm_pk_clsid" || return 1
  echo "install.cmd in 'Q 100%': refused with the reason (exit code 3), nothing registered"
}

# The MSI's steps run in a prefix of their own.
qm_pk_msi_root="$qm_pk_work/msi"

qm_pk_msi() { printf '%s' "$(qm_pk_winpath "$B/dist/quillmark-$(qm_pk_version)-windows${1:-}.msi")"; }

# qm_pk_products: "DisplayName|DisplayVersion|Publisher" of each installed
# program of ours, one a line.
qm_pk_products() {
  local key
  qm_pk_wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /reg:64 | grep -o '{[0-9A-Fa-f-]*}$' |
    while read -r key; do
      local entry="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$key"
      [ "$(qm_pk_reg 64 "$entry" Publisher)" = "The Quillmark developers" ] || continue
      echo "$(qm_pk_reg 64 "$entry" DisplayName)|$(qm_pk_reg 64 "$entry" DisplayVersion)|$(qm_pk_reg 64 "$entry" Publisher)"
    done
}

# qm_pk_msi_install: in a fresh prefix, the previous version's installer
# (the same files under an older version number), then this one over it:
# one entry among the installed programs, with this version.
qm_pk_msi_install() {
  local qm_pk_root=$qm_pk_msi_root version previous products
  rm -rf "$qm_pk_root"; mkdir -p "$qm_pk_root"
  version=$(qm_pk_version)
  local major minor patch
  IFS=. read -r major minor patch <<<"$version"
  if [ "$patch" -gt 0 ]; then previous=$major.$minor.$((patch - 1))
  elif [ "$minor" -gt 0 ]; then previous=$major.$((minor - 1)).0
  else previous=$((major - 1)).99.0; fi
  (cd "$B/dist/quillmark-$version-windows" &&
    wixl -a x64 -D Version="$previous" -o "$B/dist/quillmark-$version-windows-previous.msi" "$root/packaging/quillmark.wxs") ||
    { echo "wixl could not build the previous version's installer"; return 1; }
  qm_pk_seed || return 1
  qm_pk_snapshot "$qm_pk_root/registry-before.txt"
  qm_pk_wine msiexec /i "$(qm_pk_msi -previous)" /qn || { echo "msiexec /i (version $previous) failed"; return 1; }
  products=$(qm_pk_products)
  [ "$products" = "Quillmark $previous|$previous|The Quillmark developers" ] || { echo "after $previous: $products"; return 1; }
  qm_pk_wine msiexec /i "$(qm_pk_msi)" /qn || { echo "msiexec /i (version $version) failed"; return 1; }
  products=$(qm_pk_products)
  [ "$products" = "Quillmark $version|$version|The Quillmark developers" ] ||
    { echo "after the upgrade to $version, the installed programs hold:"; echo "$products"; return 1; }
  echo "installed $previous, then $version over it: one entry, '$products'"
}

qm_pk_msi_registered() {
  local qm_pk_root=$qm_pk_msi_root
  qm_pk_registered 'C:\Program Files\Quillmark\x64' 'C:\Program Files (x86)\Quillmark\x86'
}

qm_pk_msi_player() {
  local qm_pk_root=$qm_pk_msi_root
  qm_pk_player 'C:\Program Files\Quillmark\x64' 'C:\Program Files (x86)\Quillmark\x86'
}

# qm_pk_msi_repair: a DLL deleted and its class key gone, then the
# installer's repair (REINSTALL=ALL; Wine's msiexec /f does not repair)
# brings both back.
qm_pk_msi_repair() {
  local qm_pk_root=$qm_pk_msi_root dll
  dll="$qm_pk_root/wine/drive_c/Program Files/Quillmark/x64/quillmark.ax"
  rm -f "$dll"
  qm_pk_wine reg delete "HKCR\\CLSID\\$qm_pk_clsid" /f /reg:64 >/dev/null
  qm_pk_wine msiexec /i "$(qm_pk_msi)" REINSTALL=ALL REINSTALLMODE=vomus /qn || { echo "the repair failed"; return 1; }
  [ -f "$dll" ] || { echo "the repair did not bring x64/quillmark.ax back"; return 1; }
  qm_pk_expect 64 "HKCR\\CLSID\\$qm_pk_clsid\\InprocServer32" "" 'C:\Program Files\Quillmark\x64\quillmark.ax' || return 1
  echo "repair: the deleted DLL and its class key are back"
}

# qm_pk_msi_uninstall: msiexec /x; nothing of ours left, files nor keys.
qm_pk_msi_uninstall() {
  local qm_pk_root=$qm_pk_msi_root left
  qm_pk_wine msiexec /x "$(qm_pk_msi)" /qn || { echo "msiexec /x failed"; return 1; }
  [ -z "$(qm_pk_products)" ] || { echo "still among the installed programs: $(qm_pk_products)"; return 1; }
  left=$(ls -d "$qm_pk_root/wine/drive_c/Program Files/Quillmark" "$qm_pk_root/wine/drive_c/Program Files (x86)/Quillmark" 2>/dev/null)
  [ -z "$left" ] || { echo "left behind: $left"; return 1; }
  qm_pk_unregistered
}

qm_pk_main() {
  local need
  for need in "$B/win64/bin/quillmark.ax" "$B/win32/bin/quillmark.ax" "$B/win64/bin/qm_version_info.exe" \
      "$B/native/bin/qm_make_dv_recording"; do
    [ -f "$need" ] || { echo "== package: skipped, $need is missing"; return; }
  done
  command -v wixl >/dev/null || { echo "== package: skipped, wixl is not installed (scripts/setup)"; return; }
  run_check package-zip qm_pk_make
  [ -f "$qm_pk_folder/install.cmd" ] || return
  run_check package-binaries qm_pk_binaries
  run_check package-examples qm_pk_examples
  run_check package-embedding qm_pk_embedding
  run_check package-percent-folder qm_pk_percent
  run_check package-install qm_pk_install
  run_check package-registered qm_pk_zip_registered
  run_check package-player qm_pk_player "$(qm_pk_winpath "$qm_pk_folder")\\x64" "$(qm_pk_winpath "$qm_pk_folder")\\x86"
  run_check package-play qm_pk_play
  run_check package-uninstall qm_pk_uninstall
  run_check package-unregistered qm_pk_unregistered
  QM_BUILD_ROOT="$qm_pk_work" scripts/wine-run --stop
  run_check package-msi-install qm_pk_msi_install
  run_check package-msi-registered qm_pk_msi_registered
  run_check package-msi-player qm_pk_msi_player
  run_check package-msi-repair qm_pk_msi_repair
  run_check package-msi-uninstall qm_pk_msi_uninstall
  QM_BUILD_ROOT="$qm_pk_msi_root" scripts/wine-run --stop
}

qm_pk_main
unset -f qm_pk_wine qm_pk_winpath qm_pk_version qm_pk_make qm_pk_binaries qm_pk_examples qm_pk_reg qm_pk_expect \
  qm_pk_key_absent qm_pk_embedding qm_pk_seed qm_pk_snapshot qm_pk_same_registry qm_pk_install qm_pk_registered \
  qm_pk_zip_registered qm_pk_recordings qm_pk_player qm_pk_play qm_pk_uninstall qm_pk_unregistered qm_pk_percent \
  qm_pk_msi qm_pk_products qm_pk_msi_install qm_pk_msi_registered qm_pk_msi_player qm_pk_msi_repair \
  qm_pk_msi_uninstall qm_pk_main
unset qm_pk_msi_root
