# Why each segment is skipped, sourced by scripts/test: one list with a good
# segment, a missing one, a folder, an unreadable one (permission), one held
# open without sharing by another program (under Wine), a too-short one, a DV
# AVI made by ffmpeg (another writer's header layout) and a second good one.
# The reason of every entry through `quillmark info --json` natively and
# under Wine, and through the filter's info interface under Wine; the
# warnings, --strict, and the JSON duration against ffprobe's on the `cat`
# output. Then names in any language under Wine: the filter registered from
# a folder with Cyrillic letters, a UTF-8 list with a byte order mark and
# Cyrillic names in a Cyrillic folder, a list in the code page, a path of
# more than 300 characters, a FIFO, and a writer appending to a segment
# while the tool reads it. Last, the filter's property page under Xvfb, its
# rows checked and its picture saved as a PNG.

qm_step_needs native || return 0
qm_step_fixtures load-reasons-fixtures

qm_lr_work="$B/load-reasons"
qm_lr_tool() { "$QM_TOOL_NATIVE" "$@"; }

# qm_lr_make: the table's list and its segments.
qm_lr_make() {
  rm -rf "$qm_lr_work"; mkdir -p "$qm_lr_work/t"
  local t="$qm_lr_work/t"
  "$B/native/bin/qm_make_dv_recording" "$qm_lr_work/dv" 2 10 >/dev/null || return 1
  cp "$qm_lr_work/dv/recording01.avi" "$t/good1.avi"
  cp "$qm_lr_work/dv/recording02.avi" "$t/good2.avi"
  cp "$qm_lr_work/dv/recording01.avi" "$t/unreadable.avi"; chmod 000 "$t/unreadable.avi"
  cp "$qm_lr_work/dv/recording02.avi" "$t/inuse.avi"
  mkdir "$t/folder.avi"
  head -c 30000 "$qm_lr_work/dv/recording01.avi" >"$t/short.avi"
  ffmpeg -loglevel error -f lavfi -i testsrc=size=720x576:rate=25 -t 0.4 -pix_fmt yuv420p \
    -c:v dvvideo -f avi -y "$t/ffmpeg.avi" || return 1
  printf 'DZDV\r\ngood1.avi;\r\nmissing.avi;\r\nfolder.avi;\r\nunreadable.avi;\r\ninuse.avi;\r\nshort.avi;\r\nffmpeg.avi;\r\ngood2.avi;\r\n' \
    >"$t/table.dzl"
  chmod -R o+rX "$qm_lr_work/t" 2>/dev/null; chmod 000 "$t/unreadable.avi"
  echo "table list of 8 entries made"
}

# The reasons expected of the table's entries, in order; natively the in-use
# entry is an ordinary good segment (nothing holds it).
qm_lr_native_reasons="accepted missing not-regular-file cannot-open accepted too-short not-layout accepted"

# qm_lr_reasons: the reason keys of a JSON report on standard input, one line.
qm_lr_reasons() { jq -r '[.entries[].reason] | join(" ")'; }

# qm_lr_native: natively, as an unprivileged user so that the permission
# counts; the unreadable entry says access denied.
qm_lr_native() {
  local t="$qm_lr_work/t" json got
  json=$(setpriv --reuid=65534 --regid=65534 --clear-groups "$QM_TOOL_NATIVE" info --json "$t/table.dzl" 2>"$qm_lr_work/native.err") ||
    { echo "info --json failed: $(cat "$qm_lr_work/native.err")"; return 1; }
  echo "$json" >"$qm_lr_work/native.json"
  python3 -m json.tool "$qm_lr_work/native.json" >/dev/null || { echo "not JSON: $json"; return 1; }
  got=$(echo "$json" | qm_lr_reasons)
  [ "$got" = "$qm_lr_native_reasons" ] || { echo "reasons: $got"; echo "expected: $qm_lr_native_reasons"; return 1; }
  local cause check
  cause=$(echo "$json" | jq -r '.entries[3].cause')
  check=$(echo "$json" | jq -r '.entries[6].check')
  [ "$cause" = "access-denied" ] && [ "$check" != "null" ] || { echo "cause $cause, check $check"; return 1; }
  echo "$json" | jq -r '.entries[] | "\(.path | split("/") | last): \(.state), \(.reason_text)"'
}

# qm_lr_warnings: one warning line per skipped segment; --strict exits 3 and
# cat then writes nothing; without it cat joins the good ones.
qm_lr_warnings() {
  local t="$qm_lr_work/t" rc lines out="$qm_lr_work/joined.avi" skipped=5
  # Root reads the unreadable one.
  [ "$(id -u)" -eq 0 ] && skipped=4
  rm -f "$out"
  lines=$(qm_lr_tool info "$t/table.dzl" 2>&1 >/dev/null | grep -c '^quillmark: warning: segment ')
  [ "$lines" -eq "$skipped" ] || { echo "info warned $lines lines, $skipped expected"; return 1; }
  qm_lr_tool info --strict "$t/table.dzl" >/dev/null 2>&1; rc=$?
  [ "$rc" -eq 3 ] || { echo "info --strict: rc $rc"; return 1; }
  qm_lr_tool cat --strict "$t/table.dzl" -o "$out" >/dev/null 2>&1; rc=$?
  [ "$rc" -eq 3 ] && [ ! -e "$out" ] || { echo "cat --strict: rc $rc, output $(ls -l "$out" 2>&1)"; return 1; }
  lines=$(qm_lr_tool cat "$t/table.dzl" -o "$out" 2>&1 | grep -c '^quillmark: warning: segment ')
  [ "$lines" -eq "$skipped" ] && [ -s "$out" ] || { echo "cat warned $lines lines"; return 1; }
  qm_lr_tool info --strict "$qm_lr_work/dv/recording.dzl" >/dev/null || { echo "--strict refused a whole list"; return 1; }
  local err
  err=$(qm_lr_tool info "$qm_lr_work/none.dzl" 2>&1); rc=$?
  [ "$rc" -eq 1 ] && [[ "$err" == *"the list file cannot be opened (not found): ENOENT (No such file or directory)"* ]] ||
    { echo "missing list: $err"; return 1; }
  printf 'RIFF\r\na.avi;\r\n' >"$qm_lr_work/nomagic.dzl"
  err=$(qm_lr_tool info "$qm_lr_work/nomagic.dzl" 2>&1)
  [[ "$err" == *"no DZDV/DZMP magic"* ]] || { echo "no magic: $err"; return 1; }
  printf 'DZDV\r\n' >"$qm_lr_work/noentries.dzl"
  err=$(qm_lr_tool info "$qm_lr_work/noentries.dzl" 2>&1)
  [[ "$err" == *"names no segment"* ]] || { echo "no entries: $err"; return 1; }
  echo "$skipped warnings from info and from cat, --strict exit 3 with nothing written, list failures named"
}

# qm_lr_duration: the JSON's duration and frame facts equal ffprobe's on the
# joined file, for the table (its good segments) and the plain recording.
qm_lr_duration() {
  local list json mine theirs frames
  for list in "$qm_lr_work/t/table.dzl" "$qm_lr_work/dv/recording.dzl"; do
    json=$(qm_lr_tool info --json "$list" 2>/dev/null)
    qm_lr_tool cat -y "$list" -o "$qm_lr_work/probe.avi" 2>/dev/null || return 1
    mine=$(echo "$json" | jq -r .duration)
    theirs=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$qm_lr_work/probe.avi")
    frames=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 "$qm_lr_work/probe.avi")
    awk -v a="$mine" -v b="$theirs" 'BEGIN { exit !(a - b < 0.0005 && b - a < 0.0005) }' ||
      { echo "$list: duration $mine, ffprobe $theirs"; return 1; }
    [ "$(echo "$json" | jq -r .frame_count)" = "$frames" ] || { echo "frames $(echo "$json" | jq .frame_count) vs $frames"; return 1; }
    [ "$(echo "$json" | jq -r '"\(.frame_width)x\(.frame_height) \(.system) \(.frame_rate)"')" = "720x576 PAL 25" ] ||
      { echo "facts: $json"; return 1; }
    echo "$(basename "$list"): duration $mine s = ffprobe $theirs s, $frames frames"
  done
}

# qm_lr_row WHAT TRIED HELD: a row for the robustness step's table.
qm_lr_row() { mkdir -p "$B/robustness-rows"; echo "$1|$2|$3" >>"$B/robustness-rows/load-reasons.rows"; }

# qm_lr_depths: one list, with a comment longer than any line buffer, read
# by three paths of different depth (absolute, past 300 characters; relative
# from its folder; through a short link to the folder): the same segments,
# the same length.
qm_lr_depths() {
  local deep="$qm_lr_work/deep" n
  while [ ${#deep} -lt 320 ]; do deep="$deep/$(printf 'd%.0s' $(seq 1 50))"; done
  mkdir -p "$deep"
  cp "$qm_lr_work/dv/recording01.avi" "$qm_lr_work/dv/recording02.avi" "$deep/"
  { printf 'DZDV\r\nrecording01.avi;'; head -c 3000 /dev/zero | tr '\0' 'c'; printf '\r\nrecording02.avi;\r\n'; } >"$deep/list.dzl"
  ln -sfn "$deep" "$qm_lr_work/short"
  local a b c
  a=$(qm_lr_tool info --json "$deep/list.dzl" | jq -c '[.total_length, [.entries[].reason]]')
  b=$(cd "$deep" && qm_lr_tool info --json list.dzl | jq -c '[.total_length, [.entries[].reason]]')
  c=$(qm_lr_tool info --json "$qm_lr_work/short/list.dzl" | jq -c '[.total_length, [.entries[].reason]]')
  [ "$a" = "$b" ] && [ "$b" = "$c" ] && [ "$a" = '[2984960,["accepted","accepted"]]' ] ||
    { echo "absolute $a, relative $b, link $c"; return 1; }
  qm_lr_row "lists by three paths of different depth" "${#deep}, 0 and ${#qm_lr_work} deep" "same result: $a"
  echo "the list by ${#deep}-character, relative and linked paths: $a"
}

# qm_lr_headers: header lines with text after the magic (a space, a
# version, a comment, LF alone, after a byte order mark) lose no segment:
# each list of the two segments joins both.
qm_lr_headers() {
  local d="$qm_lr_work/headers" header n=0 lost=0 got
  rm -rf "$d"; mkdir -p "$d"
  cp "$qm_lr_work/dv/recording01.avi" "$qm_lr_work/dv/recording02.avi" "$d/"
  for header in 'DZMP \r\n' 'DZMP v2\r\n' 'DZDV;x\r\n' 'DZDV\n' 'DZDV\r\n' '\xEF\xBB\xBFDZDV capture 3\r\n'; do
    n=$((n + 1))
    printf "${header}recording01.avi;\r\nrecording02.avi;\r\n" >"$d/list$n.dzl"
    got=$(qm_lr_tool info --json "$d/list$n.dzl" | jq -c '[.total_length, [.entries[].reason]]')
    if [ "$got" != '[2984960,["accepted","accepted"]]' ]; then
      echo "header '$header': $got"; lost=$((lost + 1))
    fi
  done
  qm_lr_row "header-line variants" "$n headers, 2 segments each" "$lost lists lost segments"
  echo "$n header lines, each list joins both segments: $((n - lost)) of $n"
  [ "$lost" -eq 0 ]
}

# qm_lr_wine BITS PROGRAM ARGS...: a program in this step's own prefix.
qm_lr_wine() {
  local bits=$1; shift
  QM_BUILD_ROOT="$B/load-reasons-wine$bits" WINEDEBUG=-all scripts/wine-run "$@" 2>/dev/null
}
qm_lr_win() { local p=$1; echo "Z:${p//\//\\}"; }

# qm_lr_hold BITS PATH MODE SECONDS: qm_hold_file in the background, once
# it holds the file; its pid in qm_lr_holder. qm_lr_release ends it early.
qm_lr_hold() {
  local bits=$1 out="$qm_lr_work/hold$1.out"
  rm -f "$out" "$qm_lr_work/release"
  qm_lr_wine "$bits" "$B/win$bits/bin/qm_hold_file.exe" "$(qm_lr_win "$2")" "$3" "$4" \
    "$(qm_lr_win "$qm_lr_work/release")" >"$out" &
  qm_lr_holder=$!
  local i
  for i in $(seq 1 200); do
    grep -q held "$out" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "the holder never held $2: $(cat "$out")"; return 1
}
qm_lr_release() { touch "$qm_lr_work/release"; wait "$qm_lr_holder" 2>/dev/null; }

# qm_lr_wine_table BITS: under Wine (as root, so the permission does not
# count), with inuse.avi held without sharing by another process: the same
# reasons through quillmark.exe info --json and through the filter's info
# interface, the in-use one saying so.
qm_lr_wine_table() {
  local bits=$1 t="$qm_lr_work/t" expected json got
  expected="accepted missing not-regular-file accepted cannot-open too-short not-layout accepted"
  qm_lr_wine "$bits" regsvr32 /s "$(qm_lr_win "$B/win$bits/bin/quillmark.ax")" || { echo "regsvr32 failed"; return 1; }
  qm_lr_hold "$bits" "$t/inuse.avi" exclusive 30 || return 1
  json=$(qm_lr_wine "$bits" "$B/win$bits/bin/quillmark.exe" info --json "$(qm_lr_win "$t/table.dzl")" | tr -d '\r')
  got=$(echo "$json" | qm_lr_reasons)
  local cause=$(echo "$json" | jq -r '.entries[4].cause')
  local info
  info=$(qm_lr_wine "$bits" "$B/win$bits/bin/qm_source_info.exe" "$(qm_lr_win "$t/table.dzl")" | tr -d '\r')
  qm_lr_release
  [ "$got" = "$expected" ] && [ "$cause" = "in-use" ] ||
    { echo "tool reasons: $got (in-use cause $cause)"; echo "expected:     $expected"; return 1; }
  python3 -m json.tool <<<"$info" >/dev/null || { echo "info interface: not JSON: $info"; return 1; }
  got=$(echo "$info" | qm_lr_reasons)
  [ "$got" = "$expected" ] || { echo "interface reasons: $got"; return 1; }
  [ "$(echo "$info" | jq .total_length)" = "$(echo "$json" | jq .total_length)" ] &&
    [ "$(echo "$info" | jq -r .subtype)" = "MEDIASUBTYPE_Avi" ] || { echo "interface summary: $info"; return 1; }
  [ "$(echo "$info" | jq .load)" = "-2147024809" ] || [ "$(echo "$info" | jq .load)" = "0" ] || return 1
  echo "win$bits: tool and info interface agree: $got; in use: $(echo "$info" | jq -r '.entries[4].reason_text')"
}

# qm_lr_names BITS: the filter registered from a Cyrillic folder creates and
# plays a UTF-8 list with a byte order mark in a Cyrillic folder, a list in
# the code page (1252 here) and a list at the end of a path of 300 characters.
qm_lr_names() {
  local bits=$1 mod="$qm_lr_work/names$1/Модуль" vid="$qm_lr_work/names$1/Видео" out
  rm -rf "$qm_lr_work/names$1"; mkdir -p "$mod" "$vid"
  cp "$B/win$bits/bin/quillmark.ax" "$mod/"
  qm_lr_wine "$bits" regsvr32 /s "$(qm_lr_win "$mod/quillmark.ax")" || { echo "regsvr32 from $mod failed"; return 1; }
  cp "$qm_lr_work/dv/recording01.avi" "$vid/Прогулка-1.avi"
  cp "$qm_lr_work/dv/recording02.avi" "$vid/Прогулка-2.avi"
  printf '\xEF\xBB\xBFDZDV\r\nПрогулка-1.avi;\r\nПрогулка-2.avi;\r\n' >"$vid/Прогулка.dzl"
  cp "$qm_lr_work/dv/recording01.avi" "$vid/Straße-1.avi"
  cp "$qm_lr_work/dv/recording02.avi" "$vid/Straße-2.avi"
  { printf 'DZDV\r\n'; printf 'Straße-1.avi;\r\nStraße-2.avi;\r\n' | iconv -f UTF-8 -t CP1252; } >"$vid/Straße.dzl"
  local deep="$qm_lr_work/names$1/long"
  while [ ${#deep} -lt 300 ]; do deep="$deep/$(printf 'f%.0s' $(seq 1 60))"; done
  mkdir -p "$deep"
  cp "$qm_lr_work/dv/recording01.avi" "$qm_lr_work/dv/recording02.avi" "$qm_lr_work/dv/recording.dzl" "$deep/"
  # Text after the magic on the header line.
  printf 'DZDV;x\r\nrecording01.avi;\r\nrecording02.avi;\r\n' >"$deep/header-comment.dzl"
  local list
  for list in "$vid/Прогулка.dzl" "$vid/Straße.dzl" "$deep/recording.dzl" "$deep/header-comment.dzl"; do
    out=$(qm_lr_wine "$bits" "$B/win$bits/bin/quillmark-player.exe" "$(qm_lr_win "$list")" --timeout 60 | tr -d '\r')
    [[ "$out" == *"source: Quillmark"* ]] && [[ "$out" == *"segments: 2"* ]] && [[ "$out" == *"virtual-bytes: 2984960"* ]] &&
      [[ "$out" =~ frames:\ [1-9] ]] || { echo "$list (${#list} characters): $out"; return 1; }
    echo "win$bits plays $(basename "$list") (path of $(($(qm_lr_win "$list" | wc -c) - 1)) characters):" \
      "$(echo "$out" | grep -E '^(frames|duration):' | tr '\n' ' ')"
  done
  # The player's piped output is UTF-8, whatever the code page, and a name's
  # control characters come out escaped, one line each.
  out=$(qm_lr_wine "$bits" "$B/win$bits/bin/quillmark-player.exe" "$(qm_lr_win "$vid/Прогулка.dzl")" --timeout 60 | tr -d '\r')
  [[ "$out" == *"file: $(qm_lr_win "$vid/Прогулка.dzl")"* ]] &&
    [[ "$out" == *"segment 2: accepted $(qm_lr_win "$vid/Прогулка-2.avi") (1443840 bytes used of "* ]] ||
    { echo "the player's output is not the names in UTF-8: $out"; return 1; }
  printf '\xEF\xBB\xBFDZDV\r\nПрогулка-1.avi;\r\nПрогулка-2.avi\r\n' >"$vid/no-semicolon.dzl"
  out=$(qm_lr_wine "$bits" "$B/win$bits/bin/quillmark-player.exe" "$(qm_lr_win "$vid/no-semicolon.dzl")" --timeout 60 | tr -d '\r')
  [[ $'\n'"$out"$'\n' == *$'\n'"segment 2: skipped $(qm_lr_win "$vid/Прогулка-2.avi")\\r\\n: its list line has no ';' after the name"$'\n'* ]] ||
    { echo "the CR LF of a name without ';' is not escaped: $out"; return 1; }
  echo "win$bits: the player writes the names in UTF-8, a name's CR LF escaped"
  qm_lr_wine "$bits" regsvr32 /s /u "$(qm_lr_win "$mod/quillmark.ax")"
}

# qm_lr_fifo_writer BITS: a FIFO as a segment or as the list is refused at
# once under Wine too; a writer appending to a segment all the time the
# tool reads the list has no write fail, and the tool joins the length the
# segment had at the build.
qm_lr_fifo_writer() {
  local bits=$1 d="$qm_lr_work/fifo$1" out
  rm -rf "$d"; mkdir -p "$d"
  mkfifo "$d/pipe.avi" "$d/pipe.dzl"
  cp "$qm_lr_work/dv/recording01.avi" "$d/a.avi"; cp "$qm_lr_work/dv/recording02.avi" "$d/b.avi"
  printf 'DZDV\r\na.avi;\r\npipe.avi;\r\nb.avi;\r\n' >"$d/list.dzl"
  out=$(timeout 60 env QM_BUILD_ROOT="$B/load-reasons-wine$bits" WINEDEBUG=-all scripts/wine-run \
    "$B/win$bits/bin/quillmark.exe" info --json "$(qm_lr_win "$d/list.dzl")" 2>/dev/null | tr -d '\r')
  [ "$(echo "$out" | qm_lr_reasons)" = "accepted not-regular-file accepted" ] || { echo "FIFO segment: $out"; return 1; }
  out=$(timeout 60 env QM_BUILD_ROOT="$B/load-reasons-wine$bits" WINEDEBUG=-all scripts/wine-run \
    "$B/win$bits/bin/quillmark.exe" info "$(qm_lr_win "$d/pipe.dzl")" 2>&1 | tr -d '\r'); local rc=$?
  [[ "$out" == *"cannot be opened"* ]] || { echo "FIFO list (rc $rc): $out"; return 1; }
  printf 'DZDV\r\na.avi;\r\nb.avi;\r\n' >"$d/two.dzl"
  local before=$(stat -c %s "$d/b.avi") rc
  qm_lr_hold "$bits" "$d/b.avi" append 6 || return 1
  local i
  for i in 1 2 3; do
    qm_lr_wine "$bits" "$B/win$bits/bin/quillmark.exe" cat --strict "$(qm_lr_win "$d/two.dzl")" \
      -o "$(qm_lr_win "$d/joined$i.avi")" >/dev/null || { echo "cat beside the writer failed (round $i)"; return 1; }
  done
  wait "$qm_lr_holder"; rc=$?
  [ "$rc" -eq 0 ] || { echo "writer errors: $rc ($(cat "$qm_lr_work/hold$bits.out"))"; return 1; }
  [ "$(stat -c %s "$d/b.avi")" -gt "$before" ] || { echo "the writer wrote nothing"; return 1; }
  qm_lr_row "writers beside reads, win$bits" "3 reads, $(tail -1 "$qm_lr_work/hold$bits.out" | tr -d '\r' | cut -d, -f1)" "$rc writer errors"
  echo "win$bits: FIFO refused as segment and as list; writer beside three reads: $(tail -1 "$qm_lr_work/hold$bits.out" | tr -d '\r'), writer errors 0"
}

# qm_lr_png BMP PNG: a 24-bit bottom-up bitmap as a PNG, by the standard library alone.
qm_lr_png() {
  python3 - "$1" "$2" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
off = struct.unpack_from('<I', data, 10)[0]
w, h = struct.unpack_from('<ii', data, 18)
stride = (w * 3 + 3) & ~3
rows = []
for y in range(h - 1, -1, -1):
    line = data[off + y * stride: off + y * stride + w * 3]
    rgb = bytearray(len(line))
    rgb[0::3], rgb[1::3], rgb[2::3] = line[2::3], line[1::3], line[0::3]
    rows.append(b'\0' + bytes(rgb))
def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff)
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0))
png += chunk(b'IDAT', zlib.compress(b''.join(rows), 9)) + chunk(b'IEND', b'')
open(sys.argv[2], 'wb').write(png)
PY
}

# qm_lr_page BITS: under Xvfb, the filter's property page opened with
# OleCreatePropertyFrame over the table list (inuse.avi held again) shows one
# row per entry with its reason; its picture is saved as
# $B/load-reasons/property-page-winBITS.png.
# qm_lr_shot BITS LIST BMP: qm_property_page on the display of QM_WINE_DISPLAY.
qm_lr_shot() {
  timeout 120 env QM_BUILD_ROOT="$B/load-reasons-wine$1" WINEDEBUG=-all scripts/wine-run "$B/win$1/bin/qm_property_page.exe" \
    "$(qm_lr_win "$2")" "$(qm_lr_win "$3")" 2>/dev/null | tr -d '\r'
}

# qm_lr_page_list: an MJPEG AVI, a copy of it cut a third before its end
# (its index goes, a chunk is cut through) and a line without its ';', so
# that the name keeps the line's CR.
qm_lr_page_list() {
  local dir="$qm_lr_work/page" size
  rm -rf "$dir"; mkdir -p "$dir"
  ffmpeg -loglevel error -f lavfi -i testsrc=size=320x240:rate=25 -t 2 -c:v mjpeg -f avi -y "$dir/whole.avi" || return 1
  cp "$dir/whole.avi" "$dir/cut.avi"
  size=$(stat -c %s "$dir/cut.avi")
  truncate -s $((size * 2 / 3)) "$dir/cut.avi"
  printf 'DZDV\r\nwhole.avi;\r\ncut.avi;\r\ngone.avi\r\n' >"$dir/cut.dzl"
}

# qm_lr_cut_rows OUTPUT: the cut list's rows on the page: what the join left
# out of the cut segment beside its reason, the CR of the name without ';'
# escaped, and a table that scrolls as far as its long rows reach.
qm_lr_cut_rows() {
  local out=$1 row extent width
  local -a expected=(
    $'row: cut.avi\taccepted\t*\taccepted; 1 chunk left out: the chunk \'00dc\' at offset *, past where its movi list ends in the file (offset *); the walk stops there; index rebuilt from its movi list (it has no usable index); still being written at the load (no index yet, its RIFF size unset or past its end): the chunks whole then are served, a later load serves more'
    # A pattern: each backslash of the row doubled.
    $'row: gone.avi\\\\r\\\\n\tskipped\t\t\t\tits list line has no \';\' after the name'
  )
  local line found
  for row in "${expected[@]}"; do
    found=
    while IFS= read -r line; do
      # shellcheck disable=SC2053 # the expected row is a pattern
      [[ "$line" == $row ]] && found=1
    done <<<"$out"
    [ -n "$found" ] || { echo "no row like '$row' in:"; echo "$out"; return 1; }
  done
  extent=$(sed -n 's/^table: extent \([0-9]*\), width \([0-9]*\), inside its parent$/\1/p' <<<"$out")
  width=$(sed -n 's/^table: extent \([0-9]*\), width \([0-9]*\), inside its parent$/\2/p' <<<"$out")
  [ -n "$extent" ] && [ "$extent" -gt "$width" ] ||
    { echo "the table does not scroll to its long rows within the page: $(grep '^table:' <<<"$out")"; return 1; }
  echo "cut list: the cut segment's row says what was left out; the table scrolls ($extent of $width pixels)"
}

# qm_lr_player_page BITS DISPLAY LIST: quillmark-player --properties LIST in
# the background; prints the frame's title once the display shows it (the
# prefix is stopped afterwards, which closes it).
qm_lr_player_page() {
  local bits=$1 display=$2 list=$3 i title
  qm_lr_wine "$bits" "$B/win$bits/bin/quillmark-player.exe" --properties "$(qm_lr_win "$list")" >/dev/null &
  local player=$!
  for i in $(seq 1 300); do
    title=$(xwininfo -display ":$display" -root -tree 2>/dev/null | grep -o "\"[^\"]*Quillmark: $(basename "$list")[^\"]*\"" | head -1)
    [ -n "$title" ] && break
    sleep 0.2
  done
  [ -n "$title" ] && [ -n "${QM_LR_SHOT:-}" ] && sleep 2 && xwd -display ":$display" -root -silent >"$QM_LR_SHOT"
  QM_BUILD_ROOT="$B/load-reasons-wine$bits" scripts/wine-run --stop
  wait "$player" 2>/dev/null
  echo "$title"
}

qm_lr_page() {
  local bits=$1 t="$qm_lr_work/t" out display xvfb rc
  command -v Xvfb >/dev/null || { echo "Xvfb is not installed (scripts/setup)"; return 1; }
  qm_lr_page_list || return 1
  # Xvfb picks a free display itself and names it once it serves: a number
  # chosen here could be taken by another server before this one starts.
  local named="$qm_lr_work/xvfb-display$bits" i
  rm -f "$named"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$named" >/dev/null 2>&1 &
  xvfb=$!
  for i in $(seq 1 300); do [ -s "$named" ] && break; kill -0 "$xvfb" 2>/dev/null || break; sleep 0.1; done
  display=$(tr -dc 0-9 <"$named")
  [ -n "$display" ] || { echo "Xvfb named no display"; kill "$xvfb" 2>/dev/null; return 1; }
  # The prefix's desktop started without a display; it starts again on this one.
  QM_BUILD_ROOT="$B/load-reasons-wine$bits" scripts/wine-run --stop
  export QM_WINE_DISPLAY=":$display"
  qm_lr_wine "$bits" regsvr32 /s "$(qm_lr_win "$B/win$bits/bin/quillmark.ax")" || { echo "regsvr32 failed"; kill "$xvfb"; return 1; }
  qm_lr_hold "$bits" "$t/inuse.avi" exclusive 60 || { kill "$xvfb"; return 1; }
  out=$(qm_lr_shot "$bits" "$t/table.dzl" "$qm_lr_work/page$bits.bmp"); rc=$?
  qm_lr_release
  local cut cutrc window
  cut=$(qm_lr_shot "$bits" "$qm_lr_work/page/cut.dzl" "$qm_lr_work/page-cut$bits.bmp"); cutrc=$?
  window=$(qm_lr_player_page "$bits" "$display" "$qm_lr_work/page/cut.dzl")
  QM_BUILD_ROOT="$B/load-reasons-wine$bits" scripts/wine-run --stop
  unset QM_WINE_DISPLAY
  kill "$xvfb"; wait "$xvfb" 2>/dev/null
  [ "$rc" -eq 0 ] && [[ "$out" == *"screenshot: saved"* ]] || { echo "rc $rc: $out"; return 1; }
  [ "$cutrc" -eq 0 ] && [[ "$cut" == *"screenshot: saved"* ]] || { echo "cut list: rc $cutrc: $cut"; return 1; }
  qm_lr_cut_rows "$cut" || return 1
  [ -n "$window" ] || { echo "quillmark-player --properties showed no frame"; return 1; }
  echo "win$bits: quillmark-player --properties shows the frame $window"
  # The list's name and folder, then per entry: bytes used, the file's size, frames, reason.
  local row size1 size2 expected
  size1=$(stat -c %s "$t/good1.avi"); size2=$(stat -c %s "$t/good2.avi")
  expected=(
    $'List:\ttable.dzl'
    "Folder:"$'\t'"$(qm_lr_win "$t")\\"
    $'Name\tState\tUsed bytes\tFile size\tFrames\tReason'
    $'good1.avi\taccepted\t1443840\t'"$size1"$'\t10\taccepted'
    $'missing.avi\tskipped\t\t\t\tmissing'
    $'folder.avi\tskipped\t\t\t\tnot a regular file (is a folder)'
    $'inuse.avi\tskipped\t\t\t\tcannot be opened (in use by another program)'
    $'short.avi\tskipped\t\t'"$(stat -c %s "$t/short.avi")"$'\t\tshorter than the layout needs'
    $'ffmpeg.avi\tskipped\t\t'"$(stat -c %s "$t/ffmpeg.avi")"$'\t\tnot the DV AVI layout the joiner reads (header size)'
    $'good2.avi\taccepted\t1443840\t'"$size2"$'\t10\taccepted'
    $'Duration:\t0:00:01.200'
    $'Pictures:\t720x576, 25 frames/s')
  for row in "${expected[@]}"; do
    grep -qxF "row: $row" <<<"$out" || { echo "no row '$row' in:"; echo "$out"; return 1; }
  done
  qm_lr_png "$qm_lr_work/page$bits.bmp" "$qm_lr_work/property-page-win$bits.png" || return 1
  echo "win$bits: property page rows as expected; screenshot $qm_lr_work/property-page-win$bits.png"
}

qm_lr_main() {
  rm -f "$B/robustness-rows/load-reasons.rows"
  run_check load-reasons-fixtures qm_lr_make || return
  run_check load-reasons-depths qm_lr_depths
  run_check load-reasons-header-lines qm_lr_headers
  QM_SHOW_LINES=8 run_check load-reasons-native qm_lr_native
  run_check load-reasons-warnings-strict qm_lr_warnings
  run_check load-reasons-duration qm_lr_duration
  local bits
  for bits in 64 32; do
    [ -f "$B/win$bits/bin/qm_source_info.exe" ] || continue
    run_check "load-reasons-table-win$bits" qm_lr_wine_table "$bits"
    QM_SHOW_LINES=3 run_check "load-reasons-names-win$bits" qm_lr_names "$bits"
    run_check "load-reasons-fifo-writer-win$bits" qm_lr_fifo_writer "$bits"
    [ -f "$B/win$bits/bin/qm_property_page.exe" ] && run_check "load-reasons-property-page-win$bits" qm_lr_page "$bits"
    QM_BUILD_ROOT="$B/load-reasons-wine$bits" scripts/wine-run --stop
  done
}

qm_lr_main
unset -f qm_lr_tool qm_lr_row qm_lr_depths qm_lr_headers qm_lr_make qm_lr_reasons qm_lr_native qm_lr_warnings qm_lr_duration qm_lr_wine qm_lr_win \
  qm_lr_hold qm_lr_release qm_lr_wine_table qm_lr_names qm_lr_fifo_writer qm_lr_png qm_lr_page qm_lr_main \
  qm_lr_shot qm_lr_page_list qm_lr_cut_rows qm_lr_player_page
