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
# before installing but for Wine's own bookkeeping. README.txt is plain text
# for Windows users. One owner for every install: two zip folders, the MSI
# and a zip folder either way round, /takeover and the installer's
# TAKEOVER=1 and their giving back; in each view a replaced value given back
# only where it is still ours and its class alive, the keys both views share
# kept while the other bitness stays; the same version built twice installed
# as one entry; the entry's icon, folder, size and help, and the Start
# menu's shortcuts.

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
  expected="LICENSE README.txt check.cmd examples/play_list.c examples/play_list.cpp install.cmd uninstall.cmd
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
  for text in install.cmd uninstall.cmd check.cmd README.txt LICENSE; do
    [ "$(grep -c $'\r$' "$qm_pk_folder/$text")" -eq "$(wc -l <"$qm_pk_folder/$text")" ] ||
      { echo "$text does not end its lines with CR LF"; return 1; }
  done
  grep -q 'MIT License' "$qm_pk_folder/LICENSE" || { echo "LICENSE lacks its text"; return 1; }
  # A manual of its own for Windows users: what Quillmark is first, then
  # each task, in plain text that Notepad shows as UTF-8.
  local readme
  readme=$(tr -d '\r' <"$qm_pk_folder/README.txt")
  [ "$(head -c 3 "$qm_pk_folder/README.txt" | od -An -tx1 | tr -d ' ')" = efbbbf ] ||
    { echo "README.txt does not start with a UTF-8 byte order mark"; return 1; }
  sed -n 3p <<<"$readme" | grep -q '^Quillmark lets Windows media applications' ||
    { echo "README.txt does not open by saying what Quillmark is"; return 1; }
  local section
  for section in Install 'Check that it works' 'A missing segment' 'The property page' Uninstall Troubleshooting \
      'For developers: embedding the filter'; do
    grep -A1 -x -- "$section" <<<"$readme" | tail -1 | grep -qx -- "$(sed 's/./-/g' <<<"$section")" ||
      { echo "README.txt has no section '$section' (a title underlined)"; return 1; }
  done
  for section in 'quillmark list' ISegmentSourceInfo DllGetClassObject apartment 'GetFileVersionInfoW' '.msi' \
      'C:\Program Files\Quillmark\x64\quillmark-player.exe' 'C:\Program Files (x86)\Quillmark\x86\quillmark-player.exe' \
      '--seek SECONDS' '--timeout SECONDS' 'quillmark-player.exe --help' 'install.cmd /takeover' 'Check Quillmark'; do
    grep -qiF -- "$section" <<<"$readme" || { echo "README.txt never mentions $section"; return 1; }
  done
  # Nothing for building on Linux, and no Markdown marks.
  local unwanted
  for unwanted in cmake 'man quillmark' 'manual page' completion 'scripts/build' '## ' '`' ']('; do
    ! grep -qiF -- "$unwanted" <<<"$readme" || { echo "README.txt holds '$unwanted':"; grep -iF -- "$unwanted" <<<"$readme" | head -3; return 1; }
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
# OpenWithProgids entry, a default type, and the .dzl source filter (its
# class registered) in both views.
qm_pk_seed() {
  local view
  qm_pk_wine reg add 'HKCR\.dzl\OpenWithProgids' /v Other.Player /t REG_SZ /d "" /f >/dev/null &&
  qm_pk_wine reg add 'HKCR\.mzl' /ve /t REG_SZ /d Other.Type /f >/dev/null || { echo "cannot seed the registry"; return 1; }
  for view in 64 32; do
    qm_pk_wine reg add "HKCR\\CLSID\\$qm_pk_other\\InprocServer32" /ve /t REG_SZ /d 'C:\other\source.dll' /f /reg:$view >/dev/null &&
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

# qm_pk_percent: install.cmd and uninstall.cmd from a folder whose name
# holds '%' refuse with the reason and register nothing.
qm_pk_percent() {
  local folder="$qm_pk_work/Q 100%" out rc script
  rm -rf "$folder"; mkdir -p "$folder" && cp -r "$qm_pk_folder/." "$folder/" || return 1
  for script in install.cmd uninstall.cmd; do
    out=$(cd "$folder" && QM_PK_CODEPAGE=CP1252 qm_pk_wine cmd /c $script); rc=$?
    [ "$rc" -eq 3 ] && [[ "$out" == *"cannot find its own folder"*'such as "%"'* ]] ||
      { echo "$script in 'Q 100%': exit code $rc:"; echo "$out"; rm -rf "$folder"; return 1; }
  done
  rm -rf "$folder"
  qm_pk_key_absent 64 "HKCR\\CLSID\\$qm_pk_clsid" || return 1
  echo "install.cmd and uninstall.cmd in 'Q 100%': refused with the reason (exit code 3), nothing registered"
}

# qm_pk_script FOLDER SCRIPT [ARGS...]: one of the zip's scripts, run in
# its folder (a Unix path) by the 64-bit cmd; its output, then its exit code
# as the last line, "rc N".
qm_pk_script() {
  local folder=$1 out rc; shift
  out=$(cd "$folder" && QM_PK_CODEPAGE=CP1252 qm_pk_wine cmd /c "$@"); rc=$?
  printf '%s\nrc %s\n' "$out" "$rc"
}

# qm_pk_owner VIEW: the DLL the filter's class is registered from in that
# view ("<absent>" when it is not).
qm_pk_owner() { qm_pk_reg "$1" "HKCR\\CLSID\\$qm_pk_clsid\\InprocServer32" ""; }

# qm_pk_owned_by WINFOLDER64 WINFOLDER86 | "<absent>": both views' owners.
qm_pk_owned_by() {
  local want64="$1\\quillmark.ax" want86="${2:-}\\quillmark.ax" failed=0
  [ "$1" = "<absent>" ] && want64="<absent>" && want86="<absent>"
  qm_pk_expect 64 "HKCR\\CLSID\\$qm_pk_clsid\\InprocServer32" "" "$want64" || failed=1
  qm_pk_expect 32 "HKCR\\CLSID\\$qm_pk_clsid\\InprocServer32" "" "$want86" || failed=1
  return $failed
}

# qm_pk_folders: two zip folders, A and B, each with its own copy.
qm_pk_folder_a="$qm_pk_work/owner A"
qm_pk_folder_b="$qm_pk_work/owner B"
qm_pk_make_folders() {
  rm -rf "$qm_pk_folder_a" "$qm_pk_folder_b"
  mkdir -p "$qm_pk_folder_a" "$qm_pk_folder_b" && cp -r "$qm_pk_folder/." "$qm_pk_folder_a/" &&
    cp -r "$qm_pk_folder/." "$qm_pk_folder_b/"
}

# qm_pk_two_folders: install A, install B (refused, naming A), B with
# /takeover, uninstall A (leaves B's registration), uninstall B (nothing to
# give back: A went); then A, B /takeover, uninstall B gives it back to A,
# uninstall A. Last, the registry as before installing.
qm_pk_two_folders() {
  qm_pk_make_folders || return 1
  local a b out
  a=$(qm_pk_winpath "$qm_pk_folder_a"); b=$(qm_pk_winpath "$qm_pk_folder_b")
  out=$(qm_pk_script "$qm_pk_folder_a" install.cmd)
  [[ "$out" == *"rc 0" ]] || { echo "install A:"; echo "$out"; return 1; }
  out=$(qm_pk_script "$qm_pk_folder_b" install.cmd)
  [[ "$out" == *"rc 4" && "$out" == *"x64: the filter is registered from \"$a\\x64\\quillmark.ax\", another installation"* &&
     "$out" == *"x86: the filter is registered from \"$a\\x86\\quillmark.ax\""* && "$out" == *"nothing was changed"* ]] ||
    { echo "install B over A:"; echo "$out"; return 1; }
  qm_pk_owned_by "$a\\x64" "$a\\x86" || { echo "after the refused install of B"; return 1; }
  out=$(qm_pk_script "$qm_pk_folder_b" install.cmd /takeover)
  [[ "$out" == *"rc 0" && "$out" == *"x64: taking the registration over from \"$a\\x64\\quillmark.ax\""* ]] ||
    { echo "install B /takeover:"; echo "$out"; return 1; }
  qm_pk_owned_by "$b\\x64" "$b\\x86" || { echo "after install B /takeover"; return 1; }
  out=$(qm_pk_script "$qm_pk_folder_a" uninstall.cmd)
  [[ "$out" == *"rc 0" && "$out" == *"x64: left alone, registered from \"$b\\x64\\quillmark.ax\""* &&
     "$out" != *"both steps succeeded"* ]] || { echo "uninstall A under B:"; echo "$out"; return 1; }
  qm_pk_owned_by "$b\\x64" "$b\\x86" || { echo "uninstalling A took B's registration"; return 1; }
  out=$(qm_pk_script "$qm_pk_folder_b" uninstall.cmd)
  [[ "$out" == *"rc 0" && "$out" == *"x64: unregistered"* && "$out" != *"given back"* ]] ||
    { echo "uninstall B after A went:"; echo "$out"; return 1; }
  qm_pk_owned_by "<absent>" || { echo "uninstalling B gave the registration back to the uninstalled A"; return 1; }
  out=$(qm_pk_script "$qm_pk_folder_a" install.cmd)$(qm_pk_script "$qm_pk_folder_b" install.cmd /takeover)
  out=$(qm_pk_script "$qm_pk_folder_b" uninstall.cmd)
  [[ "$out" == *"rc 0" && "$out" == *"x64: given back to \"$a\\x64\\quillmark.ax\""* &&
     "$out" == *"x86: given back to \"$a\\x86\\quillmark.ax\""* ]] || { echo "uninstall B, A still there:"; echo "$out"; return 1; }
  qm_pk_owned_by "$a\\x64" "$a\\x86" || { echo "after B gave the registration back"; return 1; }
  out=$(qm_pk_script "$qm_pk_folder_a" uninstall.cmd)
  [[ "$out" == *"rc 0" ]] || { echo "uninstall A:"; echo "$out"; return 1; }
  qm_pk_unregistered >/dev/null || { qm_pk_unregistered; return 1; }
  echo "B refused over A, B /takeover, uninstall A left B's, uninstall B gave nothing to the gone A; given back to A when it stays"
}

# qm_pk_source_filter VIEW: the .dzl extension's "Source Filter".
qm_pk_source_filter() { qm_pk_reg "$1" 'HKCR\Media Type\Extensions\.dzl' "Source Filter"; }

# qm_pk_regsvr VIEW [/u] DLL(Unix path): the regsvr32 of that bitness.
qm_pk_regsvr() {
  local view=$1 mode="" regsvr; shift
  [ "$1" = /u ] && { mode=/u; shift; }
  [ "$view" = 64 ] && regsvr='C:\windows\system32\regsvr32.exe' || regsvr='C:\windows\syswow64\regsvr32.exe'
  qm_pk_wine "$regsvr" /s $mode "$(qm_pk_winpath "$1")" >/dev/null
}

# qm_pk_give_back: in each view, another program's source filter (class
# registered) replaced at registration, then, before unregistration, one of:
# nothing (it is given back), a third program's value (which stays), the
# first program's class removed (no dead entry comes back), the record
# emptied (no empty value is written); and a DLL of another folder
# unregistered removes nothing of this one's registration.
qm_pk_give_back() {
  local first="{0A5E7A1F-1111-4222-8333-0000000D21A1}" third="{0A5E7A1F-1111-4222-8333-0000000D21A3}"
  local record='HKLM\Software\Quillmark\Registration' view arch dll case failed=0 found
  qm_pk_make_folders || return 1
  for view in 64 32; do
    [ $view = 64 ] && arch=x64 || arch=x86
    dll="$qm_pk_folder_a/$arch/quillmark.ax"
    # case|change between register and unregister|the value expected after
    for case in "kept||$first" "third|sf $third|$third" "first-gone|del $first|<absent>" "record-empty|rec|<absent>" \
        "record-not-a-class|recjunk|<absent>"; do
      IFS='|' read -r name change expected <<<"$case"
      qm_pk_wine reg add "HKCR\\CLSID\\$first\\InprocServer32" /ve /d 'C:\first.dll' /f /reg:$view >/dev/null &&
      qm_pk_wine reg add "HKCR\\CLSID\\$third\\InprocServer32" /ve /d 'C:\third.dll' /f /reg:$view >/dev/null &&
      qm_pk_wine reg add 'HKCR\Media Type\Extensions\.dzl' /v "Source Filter" /d "$first" /f /reg:$view >/dev/null &&
      qm_pk_regsvr $view "$dll" || { echo "$name (reg:$view): cannot register"; return 1; }
      case $change in
        "sf "*) qm_pk_wine reg add 'HKCR\Media Type\Extensions\.dzl' /v "Source Filter" /d "${change#sf }" /f /reg:$view ;;
        "del "*) qm_pk_wine reg delete "HKCR\\CLSID\\${change#del }" /f /reg:$view ;;
        rec) qm_pk_wine reg add "$record" /v "replaced .dzl Source Filter" /d "" /f /reg:$view ;;
        recjunk) qm_pk_wine reg add "$record" /v "replaced .dzl Source Filter" /d "{0A5E7A1F" /f /reg:$view ;;
      esac >/dev/null
      qm_pk_regsvr $view /u "$dll" || { echo "$name (reg:$view): regsvr32 /u failed"; failed=1; }
      found=$(qm_pk_source_filter $view)
      [ "${found,,}" = "${expected,,}" ] || { echo "$name (reg:$view): Source Filter '$found', expected '$expected'"; failed=1; }
      qm_pk_wine reg delete "HKCR\\CLSID\\$first" /f /reg:$view >/dev/null
      qm_pk_wine reg delete "HKCR\\CLSID\\$third" /f /reg:$view >/dev/null
      qm_pk_wine reg delete 'HKCR\Media Type\Extensions\.dzl' /v "Source Filter" /f /reg:$view >/dev/null
    done
    # Another folder's DLL of the same bitness: its unregistration is not ours.
    qm_pk_regsvr $view "$dll" && qm_pk_regsvr $view /u "$qm_pk_folder_b/$arch/quillmark.ax" || { echo "reg:$view: regsvr32 failed"; return 1; }
    found=$(qm_pk_owner $view)
    [ "$found" = "$(qm_pk_winpath "$dll")" ] || { echo "reg:$view: another folder's DLL unregistered this one's: '$found'"; failed=1; }
    qm_pk_regsvr $view /u "$dll"
  done
  # The other program's source filter seeded before installing is back.
  for view in 64 32; do
    qm_pk_wine reg add 'HKCR\Media Type\Extensions\.dzl' /v "Source Filter" /d "$qm_pk_other" /f /reg:$view >/dev/null
  done
  [ $failed -eq 0 ] || return 1
  qm_pk_unregistered >/dev/null || { qm_pk_unregistered; return 1; }
  echo "x64 and x86: given back when still ours and alive; a third program's value kept; no dead or empty value written; another folder's DLL removes nothing"
}

# qm_pk_shared_keys: the file type and the extensions' entries, one for
# both views, stay while either bitness is registered; its icon follows the
# DLL that stays.
qm_pk_shared_keys() {
  local a64="$qm_pk_folder_a/x64/quillmark.ax" a86="$qm_pk_folder_a/x86/quillmark.ax" failed=0
  qm_pk_make_folders || return 1
  qm_pk_regsvr 64 "$a64" && qm_pk_regsvr 32 "$a86" && qm_pk_regsvr 32 /u "$a86" || { echo "regsvr32 failed"; return 1; }
  qm_pk_expect 64 'HKCR\Quillmark.SegmentList' "" "Segmented recording (Quillmark list)" || failed=1
  qm_pk_expect 64 'HKCR\Quillmark.SegmentList\DefaultIcon' "" "$(qm_pk_winpath "$a64"),-101" || failed=1
  qm_pk_expect 64 'HKCR\.dzl\OpenWithProgids' Quillmark.SegmentList "" || failed=1
  qm_pk_expect 64 'HKCR\.mzl\OpenWithProgids' Quillmark.SegmentList "" || failed=1
  qm_pk_expect 32 "HKCR\\CLSID\\$qm_pk_clsid\\InprocServer32" "" "<absent>" || failed=1
  [ $failed -eq 0 ] || { echo "after x86 unregistered, x64 staying"; return 1; }
  qm_pk_regsvr 32 "$a86" && qm_pk_regsvr 64 /u "$a64" || { echo "regsvr32 failed"; return 1; }
  qm_pk_expect 32 'HKCR\Quillmark.SegmentList\DefaultIcon' "" "$(qm_pk_winpath "$a86"),-101" || failed=1
  qm_pk_expect 32 'HKCR\.dzl\OpenWithProgids' Quillmark.SegmentList "" || failed=1
  qm_pk_expect 32 'HKCR\.dzl' "" Quillmark.SegmentList || failed=1
  [ $failed -eq 0 ] || { echo "after x64 unregistered, x86 staying"; return 1; }
  qm_pk_regsvr 32 /u "$a86" || { echo "regsvr32 /u failed"; return 1; }
  qm_pk_unregistered >/dev/null || { qm_pk_unregistered; return 1; }
  echo "x86 gone, x64 stays: the file type and extensions' entries stay; x64 gone, x86 stays: they stay, the icon the x86 DLL's; the last one takes them"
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
    qm_pk_wixl "$previous" "$B/dist/quillmark-$version-windows-previous.msi") ||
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

# qm_pk_size_kb: the staged files' size in KiB, rounded up.
qm_pk_size_kb() {
  find "$B/dist/quillmark-$(qm_pk_version)-windows" -type f -printf '%s\n' | awk '{ t += $1 } END { printf "%d", (t + 1023) / 1024 }'
}

# qm_pk_wixl VERSION OUT: the installer built again from the staged folder
# (the working folder), as scripts/package builds it.
qm_pk_wixl() {
  local major minor patch
  IFS=. read -r major minor patch <<<"$1"
  wixl -a x64 -D Version="$1" -D UpgradeBelow="$major.$minor.$((patch + 1))" -D SizeKB="$(qm_pk_size_kb)" -o "$2" \
    "$root/packaging/quillmark.wxs"
}

# qm_pk_product_codes: the installed-programs keys of ours.
qm_pk_product_codes() {
  local key
  qm_pk_wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /reg:64 | grep -o '{[0-9A-Fa-f-]*}$' |
    while read -r key; do
      [ "$(qm_pk_reg 64 "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$key" Publisher)" = "The Quillmark developers" ] &&
        echo "$key"
    done
}

# qm_pk_msi_same_version: another build of the same version (every build
# has a product code of its own) installed over it: still one entry, the
# new build's.
qm_pk_msi_same_version() {
  local qm_pk_root=$qm_pk_msi_root version before after products
  version=$(qm_pk_version)
  (cd "$B/dist/quillmark-$version-windows" &&
    qm_pk_wixl "$version" "$B/dist/quillmark-$version-windows-again.msi") ||
    { echo "wixl could not build the installer again"; return 1; }
  before=$(qm_pk_product_codes)
  qm_pk_wine msiexec /i "$(qm_pk_msi -again)" /qn || { echo "msiexec /i (the same version, built again) failed"; return 1; }
  after=$(qm_pk_product_codes); products=$(qm_pk_products)
  [ "$products" = "Quillmark $version|$version|The Quillmark developers" ] && [ -n "$after" ] && [ "$after" != "$before" ] ||
    { echo "after installing $version built again over $version ($before), the installed programs hold ($after):"; echo "$products"; return 1; }
  echo "$version built again over $version: one entry, the new build's ($before replaced by $after)"
}

# qm_pk_msi_entry: the installed-programs entry has its icon, folder, size
# and help; the Start menu holds "Check Quillmark" and the README, and
# check.cmd plays a list with both installed players.
qm_pk_msi_entry() {
  local qm_pk_root=$qm_pk_msi_root entry size failed=0 name out
  entry="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$(qm_pk_product_codes)"
  qm_pk_expect 64 "$entry" DisplayIcon 'C:\Program Files\Quillmark\x64\quillmark.ax,-101' || failed=1
  qm_pk_expect 64 "$entry" InstallLocation 'C:\Program Files\Quillmark\' || failed=1
  qm_pk_expect 64 "$entry" HelpLink 'C:\Program Files\Quillmark\README.txt' || failed=1
  # EstimatedSize: what the installed files (in both folders) hold, in KiB.
  size=$(qm_pk_reg 64 "$entry" EstimatedSize)
  local installed
  installed=$(find "$qm_pk_root/wine/drive_c/Program Files/Quillmark" "$qm_pk_root/wine/drive_c/Program Files (x86)/Quillmark" \
    -type f -printf '%s\n' | awk '{ t += $1 } END { printf "%d", t / 1024 }')
  [ $((size)) -ge "$installed" ] && [ $((size)) -le $((installed + 64)) ] ||
    { echo "EstimatedSize: '$size', the installed files $installed KiB"; failed=1; }
  for name in "Check Quillmark.lnk" "Quillmark README.lnk"; do
    [ -n "$(find "$qm_pk_root/wine/drive_c" -path '*Start Menu/Programs/Quillmark/*' -name "$name" 2>/dev/null)" ] ||
      { echo "no Start menu shortcut '$name'"; failed=1; }
  done
  qm_pk_recordings || return 1
  out=$(QM_PK_CODEPAGE=CP1252 qm_pk_wine cmd /c 'C:\Program Files\Quillmark\check.cmd' "$(qm_pk_winpath "$qm_pk_work/dv3/recording.dzl")")
  [ "$(grep -c 'segments: 3 in the list, 3 accepted' <<<"$out")" -eq 2 ] && [[ "$out" == *"== x64 =="*"== x86 =="* ]] ||
    { echo "check.cmd:"; echo "$out"; failed=1; }
  [ $failed -eq 0 ] && echo "entry: icon, InstallLocation, HelpLink, EstimatedSize $((size)) KiB; Start menu: Check Quillmark, README; check.cmd plays with x64 and x86"
}

# qm_pk_msi_zip: with the installer's registration in place, the zip's
# install.cmd names it and stops, its uninstall.cmd leaves it, and with
# /takeover the zip holds it until its uninstall.cmd gives it back.
qm_pk_msi_zip() {
  local qm_pk_root=$qm_pk_msi_root out msi64='C:\Program Files\Quillmark\x64' msi86='C:\Program Files (x86)\Quillmark\x86' zip
  zip=$(qm_pk_winpath "$qm_pk_folder")
  out=$(qm_pk_script "$qm_pk_folder" install.cmd)
  [[ "$out" == *"rc 4" && "$out" == *"registered from \"$msi64\\quillmark.ax\", another installation"* ]] ||
    { echo "install.cmd over the installer:"; echo "$out"; return 1; }
  qm_pk_owned_by "$msi64" "$msi86" || return 1
  out=$(qm_pk_script "$qm_pk_folder" uninstall.cmd)
  [[ "$out" == *"rc 0" && "$out" == *"x64: left alone, registered from \"$msi64\\quillmark.ax\""* ]] ||
    { echo "uninstall.cmd beside the installer:"; echo "$out"; return 1; }
  qm_pk_owned_by "$msi64" "$msi86" || { echo "the zip's uninstall.cmd took the installer's registration"; return 1; }
  out=$(qm_pk_script "$qm_pk_folder" install.cmd /takeover)
  qm_pk_owned_by "$zip\\x64" "$zip\\x86" || { echo "install.cmd /takeover:"; echo "$out"; return 1; }
  out=$(qm_pk_script "$qm_pk_folder" uninstall.cmd)
  [[ "$out" == *"x64: given back to \"$msi64\\quillmark.ax\""* ]] || { echo "uninstall.cmd after /takeover:"; echo "$out"; return 1; }
  qm_pk_owned_by "$msi64" "$msi86" || { echo "after the zip gave the registration back"; return 1; }
  qm_pk_msi_player
  echo "install.cmd refused naming the installer's DLL; uninstall.cmd left it; /takeover, then given back to the installer's DLL"
}

# qm_pk_msi_over_zip: with a zip folder's registration in place the
# installer refuses; after a folder took the installer's over, removing the
# installer leaves the folder's registration and its record of the
# installer's DLL goes with it, so the folder's removal gives nothing back.
qm_pk_msi_over_zip() {
  local qm_pk_root=$qm_pk_msi_root out zip
  zip=$(qm_pk_winpath "$qm_pk_folder")
  out=$(qm_pk_script "$qm_pk_folder" install.cmd)
  [[ "$out" == *"rc 0" ]] || { echo "install.cmd:"; echo "$out"; return 1; }
  # Wine's msiexec logs no launch condition's message under /qn: the
  # refusal shows as a failure that changed nothing.
  if qm_pk_wine msiexec /i "$(qm_pk_msi -again)" /qn; then echo "the installer installed over a folder's registration"; return 1; fi
  [ -z "$(qm_pk_products)" ] || { echo "listed after the refusal: $(qm_pk_products)"; return 1; }
  qm_pk_owned_by "$zip\\x64" "$zip\\x86" || { echo "after the installer's refusal"; return 1; }
  out=$(qm_pk_script "$qm_pk_folder" uninstall.cmd)
  qm_pk_wine msiexec /i "$(qm_pk_msi -again)" /qn || { echo "msiexec /i after the folder's uninstall failed"; return 1; }
  out=$(qm_pk_script "$qm_pk_folder" install.cmd /takeover)
  qm_pk_wine msiexec /x "$(qm_pk_msi -again)" /qn || { echo "msiexec /x failed"; return 1; }
  [ -z "$(qm_pk_products)" ] || { echo "still listed: $(qm_pk_products)"; return 1; }
  qm_pk_owned_by "$zip\\x64" "$zip\\x86" || { echo "removing the installer took the folder's registration"; return 1; }
  [ ! -e "$qm_pk_folder/x64/taken-over-from.txt" ] && [ ! -e "$qm_pk_folder/x86/taken-over-from.txt" ] ||
    { echo "the folder still means to give the registration back to the removed installer"; return 1; }
  out=$(qm_pk_script "$qm_pk_folder" uninstall.cmd)
  [[ "$out" == *"rc 0" && "$out" == *"done, both steps succeeded"* && "$out" != *"given back"* ]] ||
    { echo "uninstall.cmd:"; echo "$out"; return 1; }
  qm_pk_unregistered >/dev/null || { qm_pk_unregistered; return 1; }
  echo "the installer refused over a folder's registration; its removal after a /takeover left the folder's; the registry as before"
}

# qm_pk_msi_takeover: with folder A's registration in place, the installer
# with TAKEOVER=1 takes it over and its removal gives it back to A. Then A,
# the installer with TAKEOVER=1, and folder B with /takeover over it: the
# installer's removal leaves B's registration and hands B its record, so
# B's uninstall.cmd gives it back to A. Last, the registry as before.
qm_pk_msi_takeover() {
  local qm_pk_root=$qm_pk_msi_root out a b msi64='C:\Program Files\Quillmark\x64' msi86='C:\Program Files (x86)\Quillmark\x86'
  local record="$qm_pk_root/wine/drive_c/Program Files/Quillmark/x64/taken-over-from.txt"
  qm_pk_make_folders || return 1
  a=$(qm_pk_winpath "$qm_pk_folder_a"); b=$(qm_pk_winpath "$qm_pk_folder_b")
  out=$(qm_pk_script "$qm_pk_folder_a" install.cmd)
  [[ "$out" == *"rc 0" ]] || { echo "install A:"; echo "$out"; return 1; }
  qm_pk_wine msiexec /i "$(qm_pk_msi -again)" TAKEOVER=1 /qn || { echo "msiexec /i TAKEOVER=1 over A failed"; return 1; }
  qm_pk_owned_by "$msi64" "$msi86" || { echo "after the installer took over from A"; return 1; }
  [ -f "$record" ] || { echo "the installer noted no DLL to give the registration back to"; return 1; }
  qm_pk_wine msiexec /x "$(qm_pk_msi -again)" /qn || { echo "msiexec /x failed"; return 1; }
  [ -z "$(qm_pk_products)" ] || { echo "still listed: $(qm_pk_products)"; return 1; }
  qm_pk_owned_by "$a\\x64" "$a\\x86" || { echo "the installer's removal did not give the registration back to A"; return 1; }
  [ ! -e "$qm_pk_root/wine/drive_c/Program Files/Quillmark" ] || { echo "the installer's folder was left behind"; return 1; }

  qm_pk_wine msiexec /i "$(qm_pk_msi -again)" TAKEOVER=1 /qn || { echo "msiexec /i TAKEOVER=1 over A, again, failed"; return 1; }
  out=$(qm_pk_script "$qm_pk_folder_b" install.cmd /takeover)
  [[ "$out" == *"rc 0" && "$out" == *"x64: taking the registration over from \"$msi64\\quillmark.ax\""* ]] ||
    { echo "install B /takeover over the installer:"; echo "$out"; return 1; }
  qm_pk_wine msiexec /x "$(qm_pk_msi -again)" /qn || { echo "msiexec /x under B failed"; return 1; }
  qm_pk_owned_by "$b\\x64" "$b\\x86" || { echo "the installer's removal took B's registration"; return 1; }
  out=$(qm_pk_script "$qm_pk_folder_b" uninstall.cmd)
  [[ "$out" == *"rc 0" && "$out" == *"x64: given back to \"$a\\x64\\quillmark.ax\""* ]] ||
    { echo "uninstall B after the installer went:"; echo "$out"; return 1; }
  qm_pk_owned_by "$a\\x64" "$a\\x86" || { echo "B did not give the registration back to A"; return 1; }
  out=$(qm_pk_script "$qm_pk_folder_a" uninstall.cmd)
  [[ "$out" == *"rc 0" ]] || { echo "uninstall A:"; echo "$out"; return 1; }
  qm_pk_unregistered >/dev/null || { qm_pk_unregistered; return 1; }
  echo "TAKEOVER=1 took A's registration and gave it back at removal; under B's /takeover the removal left B's, and B gave it back to A"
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
  qm_pk_wine msiexec /i "$(qm_pk_msi -again)" REINSTALL=ALL REINSTALLMODE=vomus /qn || { echo "the repair failed"; return 1; }
  [ -f "$dll" ] || { echo "the repair did not bring x64/quillmark.ax back"; return 1; }
  qm_pk_expect 64 "HKCR\\CLSID\\$qm_pk_clsid\\InprocServer32" "" 'C:\Program Files\Quillmark\x64\quillmark.ax' || return 1
  echo "repair: the deleted DLL and its class key are back"
}

# qm_pk_msi_uninstall: msiexec /x; nothing of ours left, files nor keys.
qm_pk_msi_uninstall() {
  local qm_pk_root=$qm_pk_msi_root left
  qm_pk_wine msiexec /x "$(qm_pk_msi -again)" /qn || { echo "msiexec /x failed"; return 1; }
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
  run_check package-give-back qm_pk_give_back
  run_check package-shared-keys qm_pk_shared_keys
  run_check package-two-folders qm_pk_two_folders
  QM_BUILD_ROOT="$qm_pk_work" scripts/wine-run --stop
  run_check package-msi-install qm_pk_msi_install
  run_check package-msi-same-version qm_pk_msi_same_version
  run_check package-msi-registered qm_pk_msi_registered
  run_check package-msi-player qm_pk_msi_player
  run_check package-msi-entry qm_pk_msi_entry
  run_check package-msi-zip qm_pk_msi_zip
  run_check package-msi-repair qm_pk_msi_repair
  run_check package-msi-uninstall qm_pk_msi_uninstall
  run_check package-msi-over-zip qm_pk_msi_over_zip
  run_check package-msi-takeover qm_pk_msi_takeover
  QM_BUILD_ROOT="$qm_pk_msi_root" scripts/wine-run --stop
}

qm_pk_main
unset -f qm_pk_wine qm_pk_winpath qm_pk_version qm_pk_make qm_pk_binaries qm_pk_examples qm_pk_reg qm_pk_expect \
  qm_pk_key_absent qm_pk_embedding qm_pk_seed qm_pk_snapshot qm_pk_same_registry qm_pk_install qm_pk_registered \
  qm_pk_zip_registered qm_pk_recordings qm_pk_player qm_pk_play qm_pk_uninstall qm_pk_unregistered qm_pk_percent \
  qm_pk_msi qm_pk_products qm_pk_msi_install qm_pk_msi_registered qm_pk_msi_player qm_pk_msi_repair \
  qm_pk_msi_uninstall qm_pk_main qm_pk_script qm_pk_owner qm_pk_owned_by qm_pk_make_folders qm_pk_two_folders \
  qm_pk_source_filter qm_pk_regsvr qm_pk_size_kb qm_pk_wixl qm_pk_give_back qm_pk_shared_keys qm_pk_product_codes qm_pk_msi_same_version \
  qm_pk_msi_entry qm_pk_msi_zip qm_pk_msi_over_zip qm_pk_msi_takeover
unset qm_pk_msi_root qm_pk_folder_a qm_pk_folder_b
