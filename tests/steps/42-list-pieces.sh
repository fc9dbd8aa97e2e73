# `quillmark list` over recordings a recorder cut by size: one table of
# stream kinds (program stream, transport stream of 188 and of 192-byte
# packets, H.264, MPEG-2 video) by cut points (on the packets' or packs'
# boundaries, at a video packet or a start code inside them, off them).
# Each written list must name every piece in order and join to the very
# bytes of the stream cut; a file of another kind among them is left out.
# Sourced by scripts/test.

qm_lp_work="$B/list-pieces"

# qm_lp_make NAME FFMPEG-ARGS...: a stream of 3 s made by ffmpeg.
qm_lp_make() {
  local name=$1; shift
  ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc=size=352x288:rate=25:duration=3 \
    -f lavfi -i sine=duration=3 "$@" "$qm_lp_work/$name" </dev/null
}

# qm_lp_cut SOURCE MODE FOLDER: cuts SOURCE into 5 pieces FOLDER/piece.000...
# at offsets near a fifth of it each: MODE names where (see the table).
qm_lp_cut() {
  python3 - "$@" <<'EOF'
import os, re, sys
source, mode, folder = sys.argv[1:4]
data = open(source, "rb").read()
size = len(data)
kind, where = mode.split(":")
def starts(pattern):
    return [m.start() for m in re.finditer(re.escape(pattern), data)]
if where == "off":
    # Past a packet boundary and a start code alike.
    points = [size * k // 5 + 13 for k in range(1, 5)]
else:
    if where == "packet":
        unit = {"ps": 2048, "ts188": 188, "ts192": 192}[kind]
        lead = {"ps": b"\x00\x00\x01\xba", "ts188": b"\x47", "ts192": b""}[kind]
        candidates = [o for o in range(unit, size, unit) if data.startswith(lead, o)]
    elif where == "video":  # a video packet's start code inside the packs or packets
        candidates = starts(b"\x00\x00\x01\xe0")
    elif where == "sps":  # an H.264 start code that opens a sequence parameter set
        candidates = [o - 1 if data[o - 1] == 0 else o for o in starts(b"\x00\x00\x01\x67")]
    elif where == "sequence":  # an MPEG-2 sequence header
        candidates = starts(b"\x00\x00\x01\xb3")
    candidates = [o for o in candidates if o > 0]
    points = sorted({min(candidates, key=lambda o: abs(o - size * k // 5)) for k in range(1, 5)})
    if len(points) < 4:
        sys.exit("%s: too few cut points (%d)" % (mode, len(points)))
points = [0] + points + [size]
for i in range(len(points) - 1):
    with open(os.path.join(folder, "piece.%03d" % i), "wb") as out:
        out.write(data[points[i]:points[i + 1]])
print(len(points) - 1)
EOF
}

# The table: source | cut mode (kind:where) | ffmpeg arguments of the source.
qm_lp_cases=(
  "rec.mpg|ps:packet|-c:v mpeg2video -b:v 3M -c:a mp2 -f vob"
  "rec.mpg|ps:video|"
  "rec.mpg|ps:off|"
  "rec.ts|ts188:packet|-c:v mpeg2video -b:v 3M -c:a mp2 -f mpegts"
  "rec.ts|ts188:video|"
  "rec.ts|ts188:off|"
  "rec.m2ts|ts192:packet|-c:v mpeg2video -b:v 3M -c:a mp2 -f mpegts -mpegts_m2ts_mode 1"
  "rec.m2ts|ts192:off|"
  "rec.264|h264:sps|-map 0:v -c:v libx264 -pix_fmt yuv420p -g 10 -x264-params repeat-headers=1 -f h264"
  "rec.264|h264:off|"
  "rec.m2v|es:sequence|-map 0:v -c:v mpeg2video -b:v 3M -g 10 -f mpeg2video"
  "rec.m2v|es:off|"
)

qm_lp_table() {
  local row source mode args d pieces wrong=0 rows=0 listed notes
  for row in "${qm_lp_cases[@]}"; do
    IFS='|' read -r source mode args <<<"$row"
    if [ -n "$args" ]; then
      # shellcheck disable=SC2086
      qm_lp_make "$source" $args || { echo "ffmpeg could not make $source"; return 1; }
    fi
    d="$qm_lp_work/${mode/:/-}"
    rm -rf "$d"; mkdir -p "$d"
    pieces=$(qm_lp_cut "$qm_lp_work/$source" "$mode" "$d") || { echo "$pieces"; return 1; }
    (cd "$d" && "$QM_TOOL_NATIVE" list -o rec.mzl piece.* >out 2>err)
    listed=$(sed -n 's/^segments: //p' "$d/out")
    notes=$(grep -c '^quillmark: note: ' "$d/err")
    rows=$((rows + 1))
    if [ "$listed" != "$pieces" ] || grep -q warning "$d/err"; then
      echo "$mode: $pieces pieces, ${listed:-none} listed:"; cat "$d/err"; wrong=$((wrong + 1)); continue
    fi
    if ! "$QM_TOOL_NATIVE" cat "$d/rec.mzl" -o - 2>"$d/cat.err" | cmp -s - "$qm_lp_work/$source"; then
      echo "$mode: the list of its pieces does not join to the stream cut"; cat "$d/cat.err"; wrong=$((wrong + 1))
      continue
    fi
    echo "$mode: $pieces of $pieces pieces listed ($notes as continuations), joined byte for byte"
  done
  [ "$wrong" = 0 ] && echo "$rows recordings cut by size: every piece listed in order, every join the stream cut"
}

# A file of another real kind among the pieces is still left out, with the
# kind; a piece before the first file of the recording's kind has nothing to
# continue and is left out too.
qm_lp_others() {
  local d="$qm_lp_work/others"
  rm -rf "$d"; mkdir -p "$d"
  ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc=size=64x48:rate=25:duration=0.2 \
    -c:v mjpeg -f avi "$d/piece.002b.avi" </dev/null || { echo "ffmpeg could not make an AVI"; return 1; }
  qm_lp_cut "$qm_lp_work/rec.ts" ts188:off "$d" >/dev/null || return 1
  cp "$d/piece.001" "$d/a.piece"
  (cd "$d" && "$QM_TOOL_NATIVE" list -o rec.mzl a.piece piece.* >out 2>err)
  grep -q "^segments: 5$" "$d/out" &&
    grep -q "'piece.002b.avi' left out: it is an AVI, and the recording is an MPEG-2 transport stream" "$d/err" &&
    grep -q "'a.piece' left out: no stream begins it, and no file of the recording (an MPEG-2 transport stream) comes before it" \
      "$d/err" || { echo "an AVI and a leading piece among transport stream pieces:"; cat "$d/out" "$d/err"; return 1; }
  "$QM_TOOL_NATIVE" cat "$d/rec.mzl" -o - 2>/dev/null | cmp -s - "$qm_lp_work/rec.ts" ||
    { echo "the pieces without the AVI do not join to the stream"; return 1; }
  echo "an AVI among transport stream pieces left out as another kind, a piece before the first as nothing to continue"
}

# Each file is opened once to be judged, whatever is said of it (counted by
# the kernel's change notification, no tracer), and once more by the join
# of those kept; the words for what is left out stay those of each kind.
qm_lp_opens() {
  local d="$qm_lp_work/opens" f n want wrong=0
  rm -rf "$d"; mkdir -p "$d"
  qm_lp_cut "$qm_lp_work/rec.ts" ts188:off "$d" >/dev/null || return 1
  : >"$d/empty.ts"
  for n in $(seq 8); do echo "take $n: kept, the light was good"; done >"$d/notes.txt"
  printf '\0\0\0\030ftypisom\0\0\2\0isomiso2' >"$d/clip.mp4"
  head -c 3000 /dev/zero | tr '\0' '\377' >"$d/junk.bin"
  (cd "$d" && python3 "$root/tests/steps/open-count.py" . counts -- \
    "$QM_TOOL_NATIVE" list -o rec.mzl piece.* empty.ts notes.txt clip.mp4 junk.bin >out 2>err)
  grep -q "^segments: 5$" "$d/out" &&
    grep -q "'empty.ts' left out: it is empty (0 bytes)" "$d/err" &&
    grep -q "'notes.txt' left out: it is a text file, which the source does not join" "$d/err" &&
    grep -q "'clip.mp4' left out: it is an MP4 or QuickTime file, which the source does not join" "$d/err" &&
    grep -q "'junk.bin' left out: no stream begins it, and no file of the recording" "$d/err" ||
    { echo "pieces among files of other kinds:"; cat "$d/out" "$d/err"; return 1; }
  for f in piece.000 piece.001 piece.002 piece.003 piece.004 empty.ts notes.txt clip.mp4 junk.bin; do
    want=1; [ "${f#piece.}" != "$f" ] && want=2
    n=$(awk -v n="$f" '$1 == n { print $2 }' "$d/counts")
    [ "${n:-0}" = "$want" ] || { echo "$f opened ${n:-0} times, not $want"; wrong=1; }
  done
  [ "$wrong" = 0 ] && echo "each file opened once to be judged (and once by the join of those kept), left out with its kind's words"
}

# An editor's blank lines after the last entry are no entries: nothing is
# warned, and --strict takes the list.
qm_lp_blank_lines() {
  local d="$qm_lp_work/blank"
  rm -rf "$d"; mkdir -p "$d"
  cp "$qm_lp_work/ps-packet/piece.000" "$qm_lp_work/ps-packet/piece.001" "$d/"
  printf 'DZMP\r\npiece.000;\r\npiece.001;\r\n\r\n\n' >"$d/rec.mzl"
  "$QM_TOOL_NATIVE" info --strict "$d/rec.mzl" >"$d/out" 2>"$d/err" ||
    { echo "info --strict refuses a list ending in blank lines:"; cat "$d/out" "$d/err"; return 1; }
  [ ! -s "$d/err" ] || { echo "a list ending in blank lines warns:"; cat "$d/err"; return 1; }
  "$QM_TOOL_NATIVE" cat --strict "$d/rec.mzl" -o - 2>"$d/err" | cmp -s - <(cat "$d/piece.000" "$d/piece.001") ||
    { echo "a list ending in blank lines does not join its two entries:"; cat "$d/err"; return 1; }
  echo "blank lines after the entries: no entry, nothing warned, --strict takes the list"
}

qm_lp_main() {
  rm -rf "$qm_lp_work"; mkdir -p "$qm_lp_work"
  run_check list-pieces-table qm_lp_table
  run_check list-pieces-others qm_lp_others
  run_check list-blank-lines qm_lp_blank_lines
  run_check list-opens-once qm_lp_opens
}

qm_lp_main
unset -f qm_lp_make qm_lp_cut qm_lp_table qm_lp_others qm_lp_blank_lines qm_lp_opens qm_lp_main
unset qm_lp_work qm_lp_cases
