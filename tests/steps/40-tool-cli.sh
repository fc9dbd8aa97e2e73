# The command line of `quillmark`, sourced by scripts/test: a table of
# command lines with the exit code and the first line each prints (help per
# command, unknown options, '--', the value forms, -q, -n/-y), run natively
# and for quillmark.exe under Wine (win64, win32); then what info, list and
# the messages must do with a report, a set of files and a name.

qm_step_needs native || return 0

qm_tc_work="$B/tool-cli"

# qm_tc_segment FILE SIZE: random bytes that open as a program stream.
qm_tc_segment() {
  head -c "$2" /dev/urandom >"$1" && printf '\x00\x00\x01\xba\x44' | dd of="$1" conv=notrunc status=none
}

# qm_tc_run TOOL ARGS...: the tool's stdout, stderr and exit code in
# $qm_tc_dir/{out,err,rc} (scripts/wine-run starts again a Windows program
# that Wine failed to start).
qm_tc_run() {
  local tool=$1; shift
  local cmd=("$QM_TOOL_NATIVE")
  [ "$tool" = native ] || cmd=("$root/scripts/wine-run" "$B/$tool/bin/quillmark.exe")
  "${cmd[@]}" "$@" >"$qm_tc_dir/out" 2>"$qm_tc_dir/err" </dev/null
  echo $? >"$qm_tc_dir/rc"
}

# The table: exit code | stream | the first line starts with | the file
# -o must have made afterwards ("joined", "old" or "-") | arguments, '|' apart.
qm_tc_cases=(
  "0|out|usage: quillmark info [OPTION]... LIST_OR_FILE|-|info|--help"
  "0|out|usage: quillmark info [OPTION]... LIST_OR_FILE|-|info|-h|r.mzl"
  "0|out|usage: quillmark cat [OPTION]... -o OUT LIST_OR_FILE|-|cat|--help"
  "0|out|usage: quillmark list [OPTION]... -o LIST FILE...|-|list|-h"
  "0|out|usage: quillmark mount [OPTION]... LIST_OR_FILE... MOUNTPOINT|-|mount|--help"
  "0|out|usage: quillmark cat [OPTION]... -o OUT LIST_OR_FILE|-|help|cat"
  "0|out|usage: quillmark COMMAND [OPTION]... ARGUMENT...|-|--help"
  "2|err|usage: quillmark COMMAND|-"
  "2|err|quillmark: unknown option '--jsno'; did you mean '--json'?|-|info|--jsno|r.mzl"
  "2|err|quillmark: unknown option '--quite'; did you mean '--quiet'?|-|cat|--quite|r.mzl|-o|x.mpg"
  "2|err|quillmark: unknown option '-x'|-|info|-x|r.mzl"
  "2|err|quillmark: unknown option '--json'|-|cat|--json|r.mzl|-o|x.mpg"
  "2|err|quillmark: unknown command 'inof'; did you mean 'info'?|-|inof|r.mzl"
  "2|err|quillmark: unexpected argument 'x'|-|version|x"
  "2|err|quillmark: missing LIST_OR_FILE... MOUNTPOINT|-|mount|--strict|r.mzl"
  "2|err|quillmark: option '-o' needs a value (OUT)|-|cat|r.mzl|-o"
  "2|err|quillmark: option '--json' takes no value|-|info|--json=yes|r.mzl"
  "2|err|quillmark: cat needs -o OUT|-|cat|r.mzl"
  "2|err|quillmark: list takes either FILE... or --series FILE|-|list|-o|l.mzl"
  "2|err|quillmark: the list 'l.txt' must be named .dzl or .mzl ('-' prints it)|-|list|-o|l.txt|a.mpg"
  "0|out|usage: quillmark help [OPTION]... [COMMAND]|-|help|help"
  "0|out|usage: quillmark COMMAND [OPTION]... ARGUMENT...|-|help"
  "2|err|quillmark: unknown option '-x'|-|help|-x"
  "2|err|quillmark: unknown command 'nosuch'|-|help|nosuch"
  "2|err|quillmark: unexpected argument 'cat'|-|help|info|cat"
  "2|err|quillmark: unknown option '--foo'|-|version|--foo"
  "2|err|quillmark: '--version' takes no argument|-|--version|info"
  "2|err|quillmark: unknown option '--foo'|-|mount|--foo|r.mzl|mnt"
  "0|out|quillmark |-|version"
  "0|out||joined|cat|a.mpg|b.mpg|-o|d1.mpg"
  "1|err|quillmark: cannot use 'a.mpg ... r.mzl (2 files)': 'r.mzl' is a segment list|-|cat|a.mpg|r.mzl|-o|d2.mpg"
  "0|out|source: a.mpg ... b.mpg (3 files)|-|info|a.mpg|missing.mpg|b.mpg"
  "3|err|quillmark: warning: segment 2 'missing.mpg' skipped: missing|-|cat|--strict|a.mpg|missing.mpg|b.mpg|-o|d3.mpg"
  "0|out|DZMP|-|list|-o|-|b.mpg|a.mpg"
  "0|err||-|info|-q|gap.mzl"
  "0|out|list: -dash.mzl|-|list|-o|-dash.mzl|--|a.mpg|b.mpg"
  "0|out|source: -dash.mzl|-|info|--|-dash.mzl"
  "0|out|{\"version\":1,\"source\":\"r.mzl\"|-|info|--json|r.mzl"
  "0|out|quillmark |-|--version"
  "0|out||joined|cat|r.mzl|--output=o1.mpg"
  "0|out||joined|cat|r.mzl|-oo2.mpg"
  "0|out||joined|cat|-qyo|o3.mpg|r.mzl"
  "1|err|quillmark: 'old.mpg' exists; not replaced (-y replaces it)|old|cat|r.mzl|-o|old.mpg"
  "1|err|quillmark: 'old.mpg' exists; not replaced (-n)|old|cat|-n|r.mzl|-o|old.mpg"
  "2|err|quillmark: -n (--no-clobber) and -y (--overwrite) contradict each other|old|cat|-n|-y|r.mzl|-o|old.mpg"
  "1|err|quillmark: 'old.mzl' exists; not replaced (-y replaces it)|-|list|-o|old.mzl|a.mpg|b.mpg"
  "0|err|quillmark: warning: segment 2 'missing.mpg' skipped: missing|-|cat|-q|gap.mzl|-o|q1.mpg"
  "0|err||-|cat|-qq|gap.mzl|-o|q2.mpg"
  "3|err|quillmark: warning: segment 2 'missing.mpg' skipped: missing|-|info|--strict|gap.mzl"
  "0|out||joined|cat|--overwrite|r.mzl|-o|old.mpg"
  "0|out||joined|cat|--files-in-flight=1|r.mzl|-o|f1.mpg"
  "0|out|source: r.mzl|-|info|--files-in-flight|256|r.mzl"
  "2|err|quillmark: --files-in-flight takes a whole number from 1 to 256, not '0'|-|info|--files-in-flight|0|r.mzl"
  "2|err|quillmark: --files-in-flight takes a whole number from 1 to 256, not '257'|-|info|--files-in-flight=257|r.mzl"
  "2|err|quillmark: --files-in-flight takes a whole number from 1 to 256, not '8x'|-|cat|--files-in-flight|8x|r.mzl|-o|x.mpg"
)

qm_tc_fixture() {
  qm_tc_dir="$qm_tc_work/$1"
  rm -rf "$qm_tc_dir"; mkdir -p "$qm_tc_dir"
  qm_tc_segment "$qm_tc_dir/a.mpg" 20000 && qm_tc_segment "$qm_tc_dir/b.mpg" 15000 || return 1
  printf 'DZMP\r\na.mpg;\r\nb.mpg;\r\n' >"$qm_tc_dir/r.mzl"
  printf 'DZMP\r\na.mpg;\r\nmissing.mpg;\r\nb.mpg;\r\n' >"$qm_tc_dir/gap.mzl"
  printf 'an older file' >"$qm_tc_dir/old.mpg"
  printf 'DZMP\r\n; kept by hand\r\na.mpg;\r\n' >"$qm_tc_dir/old.mzl"
  cat "$qm_tc_dir/a.mpg" "$qm_tc_dir/b.mpg" >"$qm_tc_dir/joined"
  printf 'an older file' >"$qm_tc_dir/old"
}

# qm_tc_row TOOL ROW: one row of the table; says how it differs.
qm_tc_row() {
  local tool=$1 rc stream first made args got out
  IFS='|' read -r rc stream first made args <<<"$2"
  local argv=()
  [ -z "$args" ] || IFS='|' read -r -a argv <<<"$args"
  (cd "$qm_tc_dir" && qm_tc_run "$tool" "${argv[@]}")
  got=$(cat "$qm_tc_dir/rc")
  out=$(head -n 1 "$qm_tc_dir/$stream" | tr -d '\r')
  local shown="quillmark ${argv[*]}"
  [ "$got" = "$rc" ] || { echo "$tool: '$shown' exits $got, not $rc: $(head -1 "$qm_tc_dir/err")"; return 1; }
  if [ -z "$first" ]; then
    [ ! -s "$qm_tc_dir/$stream" ] || { echo "$tool: '$shown' wrote to std$stream: $out"; return 1; }
  else
    [ "${out:0:${#first}}" = "$first" ] || { echo "$tool: '$shown' says '$out', not '$first...'"; return 1; }
  fi
  [ "$made" != - ] || return 0
  local target="${argv[-1]}" i
  for i in "${!argv[@]}"; do
    case ${argv[$i]} in
      -o | --output | -qyo) target=${argv[$((i + 1))]} ;;
      --output=*) target=${argv[$i]#--output=} ;;
      -o?*) target=${argv[$i]#-o} ;;
    esac
  done
  cmp -s "$qm_tc_dir/$target" "$qm_tc_dir/$made" || { echo "$tool: after '$shown', $target is not the $made file"; return 1; }
}

# qm_tc_table TOOL: every row of the table, each that differs named.
qm_tc_table() {
  local tool=$1 row wrong=0 n=0
  [ "$tool" = native ] || [ -f "$B/$tool/bin/quillmark.exe" ] || { echo "$tool: not built"; return 1; }
  qm_tc_fixture "$tool" || return 1
  cp "$qm_tc_dir/old.mzl" "$qm_tc_dir/old.mzl.orig"
  for row in "${qm_tc_cases[@]}"; do
    qm_tc_row "$tool" "$row" || wrong=$((wrong + 1))
    n=$((n + 1))
  done
  cmp -s "$qm_tc_dir/old.mzl" "$qm_tc_dir/old.mzl.orig" || { echo "$tool: the hand-kept list was replaced"; wrong=$((wrong + 1)); }
  [ "$wrong" = 0 ] || { echo "$tool: $wrong of $n command lines differ from the table"; return 1; }
  echo "$tool: $n command lines, exit codes and first lines as the table says"
}

# One report rendered both ways: the text and the JSON carry the same
# duration, frame size, rate and per-segment starts in bytes and seconds.
qm_tc_same_facts() {
  local tool=$1 d="$qm_tc_work/facts-$1" name
  [ "$tool" = native ] || [ -f "$B/$tool/bin/quillmark.exe" ] || { echo "$tool: not built"; return 1; }
  rm -rf "$d"
  "$B/native/bin/qm_make_dv_recording" "$d" 3 10 4 >/dev/null || return 1
  qm_tc_dir=$d
  (cd "$d" && qm_tc_run "$tool" info recording.dzl) && cp "$d/out" "$d/text"
  (cd "$d" && qm_tc_run "$tool" info --json recording.dzl) && cp "$d/out" "$d/json"
  python3 - "$d/text" "$d/json" <<'EOF'
import json, sys
text = {}
for line in open(sys.argv[1], encoding="utf-8"):
    key, _, value = line.rstrip("\r\n").partition(": ")
    text[key] = value
facts = json.load(open(sys.argv[2], encoding="utf-8"))
pairs = [("duration", "duration"), ("frame-rate", "frame_rate"), ("frame-width", "frame_width"),
         ("frame-height", "frame_height"), ("system", "system"), ("frame-count", "frame_count"),
         ("total-length", "total_length")]
wrong = [k for k, j in pairs if text.get(k) != str(facts[j])]
for i, e in enumerate(facts["entries"], 1):
    for k, j in (("start", "start"), ("start-seconds", "start_seconds"), ("size", "size")):
        if text.get(f"segment-{i}-{k}") != str(e[j]):
            wrong.append(f"segment-{i}-{k}")
if wrong or facts["duration"] != 1.2 or facts["entries"][2]["start_seconds"] != 0.8:
    sys.exit(f"text and JSON differ, or are wrong, in {wrong}: {facts['duration']}, "
             f"{[e['start_seconds'] for e in facts['entries']]}")
print(f"{len(pairs) + 3 * len(facts['entries'])} facts alike in text and JSON (30 frames, 1.2 s)")
EOF
}

# Names that are not UTF-8 give valid JSON (python's parser, strict UTF-8),
# two different names never print the same, and the escaped form keeps
# every byte.
qm_tc_json_names() {
  local d="$qm_tc_work/names" f
  rm -rf "$d"; mkdir -p "$d"
  local names=('bad\xff\xfe.mpg' 'bad\xc3\xbf\xc3\xbe.mpg' 'overlong\xc0\xaf.mpg' 'surrogate\xed\xa0\x80.mpg'
    'past\xf4\x90\x80\x80.mpg' 'back\\slash\\x41.mpg' 'ctl\x01\x0a.mpg')
  for f in "${names[@]}"; do
    qm_tc_segment "$d/$(printf "$f")" 3000 || return 1
  done
  (cd "$d" && for f in "${names[@]}"; do "$QM_TOOL_NATIVE" info --json "$(printf "$f")"; done) >"$d/all.json" 2>"$d/err"
  python3 - "$d/all.json" "$d" <<'EOF'
import json, os, re, sys
lines = open(sys.argv[1], "rb").read().splitlines()
shown, names = set(), set(os.listdir(os.fsencode(sys.argv[2]))) - {b"all.json", b"err"}
def unescape(s):
    out = bytearray()
    for m in re.finditer(r"\\\\|\\x([0-9A-F]{2})|(.)", s, re.S):
        out += b"\\" if m.group(0) == "\\\\" else bytes([int(m.group(1), 16)]) if m.group(1) else m.group(2).encode()
    return bytes(out)
for raw in lines:
    d = json.loads(raw.decode("utf-8"))  # raises on invalid UTF-8 or JSON
    name = unescape(d["source_escaped"]) if d["source_escaped"] is not None else d["source"].encode()
    if name not in names:
        sys.exit(f"{raw!r}: names {name!r}, which is not a given name")
    shown.add((d["source"], d["source_escaped"]))
if len(lines) != len(names) or len(shown) != len(names):
    sys.exit(f"{len(lines)} reports, {len(shown)} distinct, for {len(names)} names")
print(f"{len(names)} names, each valid JSON, distinct and back to its own bytes")
EOF
}

# list: the kind most files share decides (not the first in order), a
# series' repeated and missing numbers are warned of, names sort by code
# point and without regard to case, and a name with '\' is refused.
qm_tc_list() {
  local d="$qm_tc_work/list" err
  rm -rf "$d"; mkdir -p "$d/s"
  "$B/native/bin/qm_make_dv_recording" "$d/dv" 3 4 4 >/dev/null || return 1
  qm_tc_segment "$d/other.mpg" 3000
  (cd "$d" && "$QM_TOOL_NATIVE" list -o takes.dzl dv/recording01.avi dv/recording02.avi dv/recording03.avi other.mpg \
    >/dev/null 2>err) || { cat "$d/err"; return 1; }
  [ "$(tr -d '\r' <"$d/takes.dzl")" = "$(printf 'DZDV\ndv/recording01.avi;\ndv/recording02.avi;\ndv/recording03.avi;')" ] ||
    { echo "the list of three AVIs and one MPEG:"; cat "$d/takes.dzl"; return 1; }
  grep -q "'other.mpg' left out: it is an MPEG-2 program stream, and the recording is" "$d/err" ||
    { echo "no word of other.mpg:"; cat "$d/err"; return 1; }

  local n
  for n in 1 001 002 003 004 010; do qm_tc_segment "$d/s/clip.$n.mpg" 2000; done
  (cd "$d" && "$QM_TOOL_NATIVE" list --series s/clip.002.mpg -o s/c.mzl >out 2>err) || { cat "$d/err"; return 1; }
  grep -q "^quillmark: warning: 's/clip.001.mpg' left out: its number 1 is that of 's/clip.1.mpg', which is kept" \
    "$d/err" && grep -q "^quillmark: warning: the series has no files numbered 5 to 9$" "$d/err" ||
    { echo "series warnings:"; cat "$d/err"; return 1; }
  [ "$(grep -c '^segment:' "$d/out")" = 5 ] || { cat "$d/out"; return 1; }

  for n in " lead" "ünï" "B" "a" "c" "Ärger"; do qm_tc_segment "$d/$n.mpg" 2000; done
  (cd "$d" && "$QM_TOOL_NATIVE" list -o order.mzl "ünï.mpg" "c.mpg" "Ärger.mpg" " lead.mpg" "B.mpg" "a.mpg" \
    >/dev/null 2>err) || { cat "$d/err"; return 1; }
  [ "$(sed 1d "$d/order.mzl" | tr -d '\r' | tr '\n' '|')" = " lead.mpg;|a.mpg;|B.mpg;|c.mpg;|Ärger.mpg;|ünï.mpg;|" ] ||
    { echo "natural order:"; cat "$d/order.mzl"; return 1; }

  qm_tc_segment "$d/with\\slash.mpg" 2000
  (cd "$d" && "$QM_TOOL_NATIVE" list -o bs.mzl 'with\slash.mpg' a.mpg >/dev/null 2>err) || { cat "$d/err"; return 1; }
  grep -q "'with\\\\slash.mpg' left out: its name holds '\\\\', which lists read as a folder separator" "$d/err" &&
    ! grep -q slash "$d/bs.mzl" || { echo "a name with a backslash:"; cat "$d/err" "$d/bs.mzl"; return 1; }
  (cd "$d" && "$QM_TOOL_NATIVE" list -o 'in\name.mzl' a.mpg >/dev/null 2>err); local rc=$?
  [ "$rc" = 2 ] && [ ! -e "$d/in\name.mzl" ] && grep -q "its name holds '\\\\'" "$d/err" ||
    { echo "a list named with a backslash ($rc):"; cat "$d/err"; return 1; }
  (cd "$d" && "$QM_TOOL_NATIVE" info 'with\slash.mpg' 2>err); rc=$?
  [ "$rc" = 1 ] && grep -q "its name holds '\\\\', which lists read as a folder separator" "$d/err" ||
    { echo "info of a name with a backslash ($rc):"; cat "$d/err"; return 1; }
  echo "majority kind listed, series repeats and gaps warned, code-point order, a '\\' name refused"
}

# Every entry opens the very file given, through links whose '..' leads
# elsewhere than the text of the path says: the lists read back to the same
# bytes as the files joined. One row of the robustness table.
qm_tc_list_links() {
  local d="$qm_tc_work/links" wrong=0 lists=0
  rm -rf "$d"; mkdir -p "$d/real/deep" "$d/data" "$d/real/data" "$d/dl"
  local f
  for f in data/a1 data/a2 real/data/a1 real/data/a2; do qm_tc_segment "$d/$f.mpg" 4000; done
  ln -s real/deep "$d/lists"; ln -s ../real/deep "$d/dl/x"
  cat "$d/data/a1.mpg" "$d/data/a2.mpg" >"$d/data.expected"
  cat "$d/real/data/a1.mpg" "$d/real/data/a2.mpg" >"$d/real.expected"
  local row list expected args
  for row in "lists/rec.mzl|data|data/a1.mpg data/a2.mpg" "rec2.mzl|real|dl/x/../data/a1.mpg dl/x/../data/a2.mpg" \
    "lists/rec3.mzl|real|dl/x/../data/a1.mpg real/data/a2.mpg" "dl/x/rec4.mzl|data|$d/data/a1.mpg $d/data/a2.mpg"; do
    IFS='|' read -r list expected args <<<"$row"
    # shellcheck disable=SC2086
    (cd "$d" && "$QM_TOOL_NATIVE" list -o "$list" $args >/dev/null 2>err) || { cat "$d/err"; return 1; }
    (cd "$d" && "$QM_TOOL_NATIVE" cat "$list" -o - 2>err) | cmp -s - "$d/$expected.expected" ||
      { echo "$list, written from $args, opens other files:"; cat "$d/$list"; wrong=$((wrong + 1)); }
    lists=$((lists + 1))
  done
  mkdir -p "$B/robustness-rows"
  echo "lists written through symlinked folders|$lists lists|$wrong entries that open another file" \
    >"$B/robustness-rows/tool-list-links.rows"
  [ "$wrong" = 0 ] && echo "$lists lists through symbolic links: every entry opens the file given"
}

# Messages on Linux name the system's error; info on a folder points to list.
qm_tc_messages() {
  local d="$qm_tc_work/messages" rc
  rm -rf "$d"; mkdir -p "$d/folder"
  local row code expected args
  for row in "1|quillmark: cannot read 'none.dzl': the list file cannot be opened (not found): ENOENT (No such file or directory)|none.dzl" \
    "1|quillmark: cannot join 'none.mpg': missing: ENOENT (No such file or directory)|none.mpg" \
    "1|quillmark: cannot use 'folder': it is a folder; 'quillmark list -o LIST.dzl FILE...' writes a list of the files in it|folder"; do
    IFS='|' read -r code expected args <<<"$row"
    (cd "$d" && "$QM_TOOL_NATIVE" info "$args" 2>err); rc=$?
    [ "$rc" = "$code" ] && [ "$(head -1 "$d/err")" = "$expected" ] || { echo "info $args ($rc):"; cat "$d/err"; return 1; }
    ! grep -q "0x8" "$d/err" || { echo "a Windows code on Linux: $(cat "$d/err")"; return 1; }
  done
  echo "errors name ENOENT in words, a folder points to quillmark list"
}

# Messages that name the segment and the real cause: exit code | what
# standard error must hold | arguments, '|' apart. The folder holds a.mpg,
# take1.mpg, an empty file, an MP4 and lists that name them otherwise.
qm_tc_message_cases=(
  "1|cannot join 'one.dzl': its only entry 'x.mpg' was skipped (missing: ENOENT|info|one.dzl"
  "1|cannot write 'nofolder/x.mzl': its folder 'nofolder' does not exist|list|-o|nofolder/x.mzl|a.mpg"
  "1|cannot find the series of 'nothere.001.mpg': no file in its folder is named like it|list|--series|nothere.001.mpg|-o|s.mzl"
  "1|cannot read 'utf16le.mzl': the list file has no DZDV/DZMP magic on its first line: it is UTF-16 text (little-endian; Notepad's \"Unicode\"), which lists are not: save it as ANSI or UTF-8|info|utf16le.mzl"
  "1|cannot read 'utf16be.mzl': the list file has no DZDV/DZMP magic on its first line: it is UTF-16 text (big-endian|info|utf16be.mzl"
  "1|cannot read 'utf16-no-mark.mzl': the list file has no DZDV/DZMP magic on its first line: it is UTF-16 text (little-endian|info|utf16-no-mark.mzl"
  "0|segment 2 'D:\\Capture\\take1.mpg' skipped: missing: ENOENT (No such file or directory); 'take1.mpg' stands beside the list: the entry is a path written on Windows, name the file 'take1.mpg' instead|info|spelled.mzl"
  "0|segment 3 'TAKE1.MPG' skipped: missing: ENOENT (No such file or directory); 'take1.mpg' stands beside the list, in other letter case|info|spelled.mzl"
  "1|cannot join 'empty.mpg': empty (0 bytes)|info|empty.mpg"
  "0|segment 1 'empty.mpg' skipped: empty (0 bytes)|cat|empty.mpg|a.mpg|-o|-"
  "1|cannot join 'clip.mp4': an MP4 or QuickTime file, which the source does not join (it joins AVI, MPEG-1 system and MPEG-2 program streams|info|clip.mp4"
  "0|'clip.mp4' left out: it is an MP4 or QuickTime file, which the source does not join|list|-o|-|a.mpg|clip.mp4"
  "0|'nothere.mpg' left out: it cannot be found: ENOENT|list|-o|-|a.mpg|nothere.mpg"
  "0|segment 2 'ctl\\x01name.mpg' skipped: missing|info|control.mzl"
  "0|'ctl\\r\\nname.mpg' left out: it cannot be found|list|-o|-|a.mpg|ctl\r\nname.mpg"
  "1|no file to list: 'ctl\\x01.mzl' not written|list|-o|ctl\001.mzl|nothere.mpg"
  "0|'one.dzl' left out: it is a segment list, not a recording's file|list|-o|-|a.mpg|one.dzl"
  "0|'again.mzl' left out: it is the list being written|list|-y|-o|again.mzl|a.mpg|again.mzl"
  "0|'notes.txt' left out: it is a text file, which the source does not join|list|-o|-|a.mpg|notes.txt"
  "0|'a.mpg.md5' left out: it is a text file|list|-o|-|a.mpg|a.mpg.md5"
  "1|cannot join 'notes.txt': a text file, which the source does not join|info|notes.txt"
  "0|'Thumbs.db' left out: it is a compound document (such as Thumbs.db)|list|-o|-|a.mpg|Thumbs.db"
)

qm_tc_message_table() {
  local d="$qm_tc_work/message-cases" row code want args wrong=0
  rm -rf "$d"; mkdir -p "$d"
  qm_tc_segment "$d/a.mpg" 3000 && qm_tc_segment "$d/take1.mpg" 3000 || return 1
  : >"$d/empty.mpg"
  printf '\0\0\0\x18ftypisom\0\0\0\0mp41' >"$d/clip.mp4"
  printf 'DZMP\r\nx.mpg;\r\n' >"$d/one.dzl"
  printf 'DZMP\r\na.mpg;\r\n' | iconv -t UTF-16 >"$d/utf16le.mzl"
  printf 'DZMP\r\na.mpg;\r\n' | iconv -t UTF-16BE | sed '1s/^/\xfe\xff/' >"$d/utf16be.mzl"
  printf 'DZMP\r\na.mpg;\r\n' | iconv -t UTF-16LE >"$d/utf16-no-mark.mzl"
  printf 'DZMP\r\na.mpg;\r\nD:\\Capture\\take1.mpg;\r\nTAKE1.MPG;\r\n' >"$d/spelled.mzl"
  printf 'DZMP\r\na.mpg;\r\nctl\001name.mpg;\r\n' >"$d/control.mzl"
  printf 'DZMP\r\na.mpg;\r\n' >"$d/again.mzl"
  printf 'Captured on the 4th, tape 2 of 3.\r\nThe picture drops out at 00:41 for a second.\r\n' >"$d/notes.txt"
  printf '0123456789abcdef0123456789abcdef  a.mpg\n%s  Ü.mpg\n' 0123456789abcdef0123456789abcdef >"$d/a.mpg.md5"
  { printf '\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1'; head -c 1016 /dev/urandom; } >"$d/Thumbs.db"
  for row in "${qm_tc_message_cases[@]}"; do
    IFS='|' read -r code want args <<<"$row"
    local argv=() i
    IFS='|' read -r -a argv <<<"$args"
    for i in "${!argv[@]}"; do argv[$i]=$(printf '%b' "${argv[$i]}"); done
    (cd "$d" && "$QM_TOOL_NATIVE" "${argv[@]}" >/dev/null 2>err); local rc=$?
    if [ "$rc" != "$code" ] || ! grep -qF -- "$want" "$d/err"; then
      echo "quillmark ${argv[*]} (exit $rc, not $code) does not say: $want"; sed 's/^/     /' "$d/err"; wrong=$((wrong + 1))
    fi
    # Each message is one line: a name's line break is escaped.
    if grep -qv '^quillmark: ' "$d/err"; then echo "quillmark ${argv[*]}: a message split over lines:"; cat "$d/err"; wrong=$((wrong + 1)); fi
  done
  # A segment this user may not read, the list's only entry: named, with the cause.
  if [ "$(id -u)" = 0 ]; then
    local t; t=$(mktemp -d /tmp/qm-unreadable-XXXXXX)
    cp "$d/a.mpg" "$t/locked.mpg"; chmod 000 "$t/locked.mpg"; printf 'DZMP\r\nlocked.mpg;\r\n' >"$t/only.mzl"
    chmod 755 "$t"; chmod 644 "$t/only.mzl"; cp "$QM_TOOL_NATIVE" "$t/quillmark"
    local said
    said=$(cd "$t" && setpriv --reuid=nobody --regid=nogroup --clear-groups ./quillmark info only.mzl 2>&1 >/dev/null)
    [[ $said == *"its only entry 'locked.mpg' was skipped (cannot be opened (access denied): EACCES"* ]] ||
      { echo "an unreadable only entry: $said"; wrong=$((wrong + 1)); }
    rm -rf "$t"
  fi
  [ "$wrong" = 0 ] || return 1
  echo "${#qm_tc_message_cases[@]} messages name the entry and the real cause, each on one line"
}

# The manual page and the completion scripts come from the same table as
# the help: each option of each command's help is in both.
qm_tc_manual() {
  local d="$qm_tc_work/manual" cmd
  rm -rf "$d"; mkdir -p "$d"
  "$QM_TOOL_NATIVE" --manual-page >"$d/quillmark.1" && "$QM_TOOL_NATIVE" --completion bash >"$d/bash" &&
    "$QM_TOOL_NATIVE" --completion zsh >"$d/zsh" || return 1
  MANWIDTH=200 man -l "$d/quillmark.1" >"$d/man.txt" 2>"$d/man.err" || { cat "$d/man.err"; return 1; }
  for cmd in info cat list mount; do
    local option
    for option in $("$QM_TOOL_NATIVE" "$cmd" --help | grep -oE -- '--[a-z-]+' | sort -u); do
      [ "$option" = -- ] && continue
      grep -qF -- "$option" "$d/man.txt" && grep -qF -- "$option" "$d/bash" && grep -qF -- "$option" "$d/zsh" ||
        { echo "$cmd $option missing from the manual page or a completion script"; return 1; }
    done
  done
  local section
  for section in "EXIT STATUS" ENVIRONMENT FILES EXAMPLES "SEE ALSO"; do
    grep -q "^$section\$" "$d/man.txt" || { echo "the manual page has no $section section"; return 1; }
  done
  grep -qE '^\.TH QUILLMARK 1 "[0-9]{4}-[0-9]{2}-[0-9]{2}"' "$d/quillmark.1" || { echo "the manual page has no date: $(head -1 "$d/quillmark.1")"; return 1; }
  grep -qF 'quillmark list [OPTION]... -o LIST --series FILE' "$d/man.txt" || { echo "no 'list --series' form in the synopsis"; return 1; }
  # Every help within 80 columns.
  for cmd in "" info cat list mount help version; do
    # shellcheck disable=SC2086
    got=$("$QM_TOOL_NATIVE" $cmd --help | awk 'length > 80')
    [ -z "$got" ] || { echo "'quillmark $cmd --help' is wider than 80 columns: $got"; return 1; }
  done
  # The README's exit-code table is the one --help prints.
  diff <(sed -n '/^<!-- exit-codes/,/^<!-- end of exit-codes/p' "$root/README.md" | sed '1d;$d;s/^  //') \
    <("$QM_TOOL_NATIVE" --help | sed -n '/^exit status:/,/^$/p' | sed '1d;$d' | awk '/^  [0-9]/ { if (row) print row; row = $0; next } { sub(/^ +/, " "); row = row $0 } END { print row }') ||
    { echo "the README's exit codes differ from --help's"; return 1; }
  local got
  complete_bash() { bash -c ". '$d/bash'; cd '$d'; COMP_WORDS=($1); COMP_CWORD=$2; _quillmark; echo \${COMPREPLY[*]}"; }
  mkdir -p "$d/folder"
  local row words cword want
  # words | the word completed | what it offers
  for row in "quillmark cat --ov|2|--overwrite" "quillmark info --files-in-flight ''|3|" \
    "quillmark mount quillmark.1 fol|3|folder" "quillmark mount fol|2|folder" "quillmark help ca|2|cat" \
    "quillmark version ''|2|" "quillmark cat -o quillmark.|3|quillmark.1"; do
    IFS='|' read -r words cword want <<<"$row"
    got=$(complete_bash "$words" "$cword")
    [ "$got" = "$want" ] || { echo "bash completes '$words' to '$got', not '$want'"; return 1; }
  done
  got=$(complete_bash "quillmark mount quillmark.1 ''" 3)
  [ "${got%% *}" = folder ] || { echo "bash offers '$got' for a mountpoint, not the folder first"; return 1; }
  unset -f complete_bash
  if command -v zsh >/dev/null; then zsh -n "$d/zsh" || { echo "the zsh script does not parse"; return 1; }; fi
  # The install rule puts the tool, its manual page and the scripts where
  # man, bash-completion and zsh look under a prefix.
  cmake --install "$B/native" --prefix "$d/prefix" >"$d/install.log" 2>&1 || { cat "$d/install.log"; return 1; }
  for f in bin/quillmark share/man/man1/quillmark.1 share/bash-completion/completions/quillmark \
    share/zsh/site-functions/_quillmark; do
    [ -s "$d/prefix/$f" ] || { echo "cmake --install did not put $f"; return 1; }
  done
  cmp -s "$d/prefix/share/man/man1/quillmark.1" "$d/quillmark.1" || { echo "the installed manual page is another"; return 1; }
  "$d/prefix/bin/quillmark" --version | grep -q "^quillmark [0-9]" || { echo "the installed tool does not run"; return 1; }
  echo "manual page and completion scripts carry every option of every command's help; all installed under a prefix"
}

# Files given directly join as a list naming them in the current folder
# would: info reports the same segments (only the source differs), and
# list -o - prints the list it would write.
qm_tc_given_files() {
  local d="$qm_tc_work/given" f
  rm -rf "$d"; mkdir -p "$d"
  for f in t1 t2 t10; do qm_tc_segment "$d/$f.mpg" 3000; done
  printf 'DZMP\r\nt1.mpg;\r\nmissing.mpg;\r\nt10.mpg;\r\nt2.mpg;\r\n' >"$d/by-hand.mzl"
  (cd "$d" && "$QM_TOOL_NATIVE" info by-hand.mzl >list.info 2>list.err
    "$QM_TOOL_NATIVE" info t1.mpg missing.mpg t10.mpg t2.mpg >files.info 2>files.err)
  diff <(grep -v '^source:\|^is-list:' "$d/list.info") <(grep -v '^source:\|^is-list:' "$d/files.info") &&
    cmp -s "$d/list.err" "$d/files.err" || { echo "info of the files differs from info of their list:"; diff "$d/list.info" "$d/files.info"; cat "$d/files.err"; return 1; }
  (cd "$d" && "$QM_TOOL_NATIVE" list -o written.mzl t2.mpg t10.mpg t1.mpg >/dev/null && "$QM_TOOL_NATIVE" list -o - t2.mpg t10.mpg t1.mpg >printed 2>err) ||
    { cat "$d/err"; return 1; }
  cmp -s "$d/written.mzl" "$d/printed" || { echo "list -o - printed another list:"; cat "$d/printed"; return 1; }
  echo "info of files given = info of their list; list -o - prints the list it writes"
}

# QUILLMARK_FILES_IN_FLIGHT that the option would refuse: one warning per
# run, naming the value used; a good value says nothing.
qm_tc_files_in_flight_variable() {
  local d="$qm_tc_work/in-flight" row value used warned cmd
  rm -rf "$d"; mkdir -p "$d"
  qm_tc_segment "$d/a.mpg" 3000 && qm_tc_segment "$d/b.mpg" 3000 || return 1
  for row in "0|1" "257|256" "abc|32" "-4|1" "8|" "1|" "256|"; do
    IFS='|' read -r value used <<<"$row"
    for cmd in "info a.mpg b.mpg" "cat a.mpg b.mpg -o -"; do
      # shellcheck disable=SC2086
      (cd "$d" && QUILLMARK_FILES_IN_FLIGHT=$value "$QM_TOOL_NATIVE" $cmd >/dev/null 2>err) || { cat "$d/err"; return 1; }
      warned=$(grep -c 'QUILLMARK_FILES_IN_FLIGHT' "$d/err")
      if [ -z "$used" ]; then
        [ "$warned" = 0 ] || { echo "'$value' ($cmd) warned: $(cat "$d/err")"; return 1; }
      else
        [ "$warned" = 1 ] && grep -qF "QUILLMARK_FILES_IN_FLIGHT is '$value', not a whole number from 1 to 256; $used file$([ "$used" = 1 ] && echo ' is' || echo 's are') opened at once" "$d/err" ||
          { echo "'$value' ($cmd): $(cat "$d/err")"; return 1; }
      fi
    done
  done
  echo "0, 257, abc, -4: one warning each, naming the count used; 1, 8, 256 silent"
}

# A recording renamed into other letter case: every missing entry's hint
# names its file, and the list's folder is read once for all of them
# (counted by the kernel's change notification, no tracer).
qm_tc_hint_listing() {
  local d="$qm_tc_work/hint-listing" n
  rm -rf "$d"; mkdir -p "$d"
  qm_tc_segment "$d/a.mpg" 3000 && qm_tc_segment "$d/B.MPG" 3000 && qm_tc_segment "$d/C.MPG" 3000 &&
    qm_tc_segment "$d/D.MPG" 3000 || return 1
  printf 'DZMP\r\na.mpg;\r\nb.mpg;\r\nc.mpg;\r\nd.mpg;\r\n' >"$d/rec.mzl"
  python3 "$root/tests/steps/open-count.py" "$d" "$d/counts" -- "$QM_TOOL_NATIVE" info "$d/rec.mzl" >/dev/null 2>"$d/err" ||
    { cat "$d/err"; return 1; }
  for n in B C D; do
    grep -qF "'$n.MPG' stands beside the list, in other letter case" "$d/err" || { echo "no hint for $n.MPG:"; cat "$d/err"; return 1; }
  done
  n=$(awk '$1 == "." { print $2 }' "$d/counts")
  [ "${n:-0}" = 1 ] || { echo "the folder was listed ${n:-0} times for 3 hints"; return 1; }
  echo "3 missing entries hinted at their files in other letter case, the folder listed once"
}

qm_tc_main() {
  rm -rf "$qm_tc_work"; mkdir -p "$qm_tc_work"
  local tool
  for tool in native win64 win32; do
    run_check "tool-cli-table-$tool" qm_tc_table "$tool"
    run_check "tool-cli-same-facts-$tool" qm_tc_same_facts "$tool"
  done
  run_check tool-cli-json-names qm_tc_json_names
  run_check tool-cli-list qm_tc_list
  run_check tool-cli-list-links qm_tc_list_links
  run_check tool-cli-messages qm_tc_messages
  run_check tool-cli-message-table qm_tc_message_table
  run_check tool-cli-hint-listing qm_tc_hint_listing
  run_check tool-cli-given-files qm_tc_given_files
  run_check tool-cli-files-in-flight-variable qm_tc_files_in_flight_variable
  run_check tool-cli-manual qm_tc_manual
}

qm_tc_main
unset -f qm_tc_segment qm_tc_run qm_tc_fixture qm_tc_row qm_tc_table qm_tc_same_facts qm_tc_json_names qm_tc_list \
  qm_tc_list_links qm_tc_messages qm_tc_manual qm_tc_given_files qm_tc_files_in_flight_variable qm_tc_message_table qm_tc_hint_listing \
  qm_tc_main
unset qm_tc_work qm_tc_cases qm_tc_dir qm_tc_message_cases
