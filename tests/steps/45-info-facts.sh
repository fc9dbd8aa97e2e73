# What `quillmark info` states of a recording, sourced by scripts/test: for
# every kind ffmpeg makes (program, system and transport streams of both
# packet sizes, MPEG-1/2 and H.264 elementary streams, H.264 in a transport
# stream, AVI of any layout, the fixed DV layout), each cut into segments and
# listed, the duration, frame size and frame rate beside ffprobe's of the
# same bytes; and the JSON against the keys the README documents: every
# documented key in every report, whatever the kind or outcome, no key that is
# not documented, and every text key one of the JSON's; under Wine, the
# filter's info interface and quillmark.exe state the same facts.

qm_step_needs native || return 0

qm_if_work="$B/info-facts"

# qm_if_make: the fixtures, one folder each with list.mzl (or list.dzl) and
# joined, the bytes the list joins to.
qm_if_make() {
  rm -rf "$qm_if_work"; mkdir -p "$qm_if_work"
  local ff=(ffmpeg -hide_banner -loglevel error -nostdin -y)
  local video=(-f lavfi -i testsrc=size=176x144:rate=25:duration=6)
  local audio=(-f lavfi -i sine=frequency=440:sample_rate=48000:duration=6.5)
  # An odd picture size, cropped in H.264's parameter set, at an NTSC rate;
  # and cropped in field lines and in 4:4:4 samples.
  local odd=(-f lavfi -i testsrc=size=100x60:rate=30000/1001:duration=4)
  local row name args
  for row in "program|${video[*]} ${audio[*]} -c:v mpeg2video -c:a mp2 -f vob" \
    "system|${video[*]} -c:v mpeg1video -f mpeg" \
    "transport|${video[*]} ${audio[*]} -c:v mpeg2video -c:a mp2 -f mpegts" \
    "stride|${video[*]} -c:v mpeg2video -f mpegts -mpegts_m2ts_mode 1" \
    "h264-transport|${odd[*]} -c:v libx264 -f mpegts" \
    "m1v|${video[*]} -c:v mpeg1video -f mpeg1video" \
    "m2v|${video[*]} -c:v mpeg2video -f mpeg2video" \
    "h264|${odd[*]} -c:v libx264 -f h264" \
    "h264-fields|-f lavfi -i testsrc=size=720x570:rate=25:duration=2 -c:v libx264 -flags +ildct+ilme -x264opts tff=1 -f h264" \
    "h264-444|-f lavfi -i testsrc=size=98x62:rate=50:duration=2 -pix_fmt yuv444p -c:v libx264 -f h264"; do
    IFS='|' read -r name args <<<"$row"
    mkdir -p "$qm_if_work/$name"
    # shellcheck disable=SC2086
    "${ff[@]}" $args "$qm_if_work/$name/joined" || { echo "ffmpeg failed for $name"; return 1; }
    qm_cut_in_three "$qm_if_work/$name/joined" "$qm_if_work/$name/seg1" "$qm_if_work/$name/seg2" "$qm_if_work/$name/seg3"
    printf 'DZMP\r\nseg1;\r\nseg2;\r\nseg3;\r\n' >"$qm_if_work/$name/list.mzl"
  done
  # AVI of any layout: three MJPEG and PCM files, the audio a little longer.
  local d="$qm_if_work/avi" i
  mkdir -p "$d"
  for i in 1 2 3; do
    "${ff[@]}" -f lavfi -i testsrc=size=320x240:rate=25:duration=2 -f lavfi -i sine=sample_rate=32000:duration=2 \
      -c:v mjpeg -c:a pcm_s16le -f avi "$d/seg$i.avi" || return 1
  done
  printf 'DZDV\r\nseg1.avi;\r\nseg2.avi;\r\nseg3.avi;\r\n' >"$d/list.mzl"
  "$QM_TOOL_NATIVE" cat "$d/list.mzl" -o "$d/joined" 2>/dev/null || return 1
  "$B/native/bin/qm_make_dv_recording" "$qm_if_work/dv" 3 30 >/dev/null || return 1
  mv "$qm_if_work/dv/recording.dzl" "$qm_if_work/dv/list.mzl"
  "$QM_TOOL_NATIVE" cat "$qm_if_work/dv/list.mzl" -o "$qm_if_work/dv/joined" 2>/dev/null || return 1
  echo "12 recordings made"
}

qm_if_kinds="program system transport stride h264-transport m1v m2v h264 h264-fields h264-444 avi dv"

# qm_if_ffprobe: info beside ffprobe for every kind, as a table; a fault in
# any row names it. Durations agree within 0.05 s (ffprobe ends an audio
# stream a frame after its last time stamp, which info does not parse);
# elementary streams carry no time stamps, and info says null.
qm_if_ffprobe() {
  local name d
  for name in $qm_if_kinds; do
    d="$qm_if_work/$name"
    "$QM_TOOL_NATIVE" info --json "$d/list.mzl" >"$d/info.json" 2>/dev/null || { echo "$name: info failed"; return 1; }
    ffprobe -v error -show_entries format=duration:stream=codec_type,width,height,r_frame_rate -of json \
      "$d/joined" >"$d/ffprobe.json" || { echo "$name: ffprobe failed"; return 1; }
  done
  python3 - "$qm_if_work" $qm_if_kinds <<'PY'
import json, sys
from fractions import Fraction
work, kinds = sys.argv[1], sys.argv[2:]
elementary = {"m1v", "m2v", "h264", "h264-fields", "h264-444"}
wrong = []
print(f"{'kind':15} {'info duration':>13} {'ffprobe':>9} {'info size':>10} {'ffprobe':>9} {'info rate':>10} {'ffprobe':>10}")
for kind in kinds:
    info = json.load(open(f"{work}/{kind}/info.json"))
    probe = json.load(open(f"{work}/{kind}/ffprobe.json"))
    video = next(s for s in probe["streams"] if s.get("codec_type") == "video")
    theirs = probe["format"].get("duration")
    mine = info["duration"]
    size_mine = f"{info['frame_width']}x{info['frame_height']}"
    size_theirs = f"{video['width']}x{video['height']}"
    rate_theirs = Fraction(video["r_frame_rate"])
    print(f"{kind:15} {str(mine):>13} {str(theirs):>9} {size_mine:>10} {size_theirs:>9} "
          f"{str(info['frame_rate']):>10} {float(rate_theirs):>10.6g}")
    if kind in elementary:
        if mine is not None:
            wrong.append(f"{kind}: a duration of {mine} from a stream without time stamps")
    elif mine is None or theirs is None or abs(mine - float(theirs)) > 0.05:
        wrong.append(f"{kind}: duration {mine}, ffprobe {theirs}")
    if size_mine != size_theirs:
        wrong.append(f"{kind}: frame size {size_mine}, ffprobe {size_theirs}")
    if info["frame_rate"] is None or abs(info["frame_rate"] - float(rate_theirs)) > 1e-6:
        wrong.append(f"{kind}: frame rate {info['frame_rate']}, ffprobe {rate_theirs}")
if wrong:
    sys.exit("\n".join(wrong))
print(f"{len(kinds)} kinds: duration, frame size and rate as ffprobe has them")
PY
}

# qm_if_contract: every report, of every kind and of failed loads, has every
# documented key and no other; every text key is a JSON one.
qm_if_contract() {
  local d="$qm_if_work/contract" name
  rm -rf "$d"; mkdir -p "$d"
  for name in $qm_if_kinds; do cp "$qm_if_work/$name/info.json" "$d/$name.json"; done
  printf 'DZMP\r\nmissing.mpg;\r\n' >"$d/missing-entry.mzl"
  printf 'DZMP\r\n../program/seg1;\r\nmissing.mpg;\r\n' >"$d/skipped.mzl"
  "$QM_TOOL_NATIVE" info --json "$d/no-such.mzl" >"$d/no-list.json" 2>/dev/null
  "$QM_TOOL_NATIVE" info --json "$d/missing-entry.mzl" >"$d/missing-entry.json" 2>/dev/null
  "$QM_TOOL_NATIVE" info --json "$d/skipped.mzl" >"$d/skipped.json" 2>/dev/null
  for name in $qm_if_kinds; do "$QM_TOOL_NATIVE" info "$qm_if_work/$name/list.mzl" >"$d/$name.txt" 2>/dev/null; done
  "$QM_TOOL_NATIVE" info "$d/skipped.mzl" >"$d/skipped.txt" 2>/dev/null
  python3 - "$d" README.md <<'PY'
import glob, json, re, sys
folder, readme = sys.argv[1], open(sys.argv[2], encoding="utf-8").read()
block = readme.split("<!-- info-json-keys: begin -->")[1].split("<!-- info-json-keys: end -->")[0]
documented = set(re.findall(r"^- `([a-z_.\[\]]+)`", block, re.M))
def paths(value, prefix=""):
    if isinstance(value, dict):
        for k, v in value.items():
            key = f"{prefix}.{k}" if prefix else k
            yield key
            yield from paths(v, key)
    elif isinstance(value, list):
        if prefix:
            yield prefix + "[]"
        for item in value:
            yield from paths(item, prefix + "[]")
wrong = []
# Objects of these keys have their members only when they are not null.
optional = {k.rsplit(".", 1)[0] for k in documented if "." in k and not k.startswith("entries[]")} | \
           {k.rsplit(".", 1)[0] for k in documented if k.startswith("entries[].") and k.count(".") == 2}
for name in sorted(glob.glob(f"{folder}/*.json")):
    report = json.load(open(name))
    if report.get("version") != 1:
        wrong.append(f"{name}: version {report.get('version')}")
    found = set(paths(report))
    extra = {k for k in found if k not in documented and re.sub(r"\[\]$", "", k) + "[]" not in documented}
    needed = {k for k in documented if not any(k.startswith(o + ".") or k.startswith(o + "[]") for o in optional)}
    if not report["entries"]:
        needed = {k for k in needed if not k.startswith("entries[].")}
    # An array of the documented ones appears as "key" and "key[]".
    missing = {k for k in needed if k not in found and k.removesuffix("[]") not in found}
    if extra or missing:
        wrong.append(f"{name}: undocumented {sorted(extra)}, missing {sorted(missing)}")
json_keys = {k.removeprefix("entries[].").removesuffix("[]") for k in documented}
for name in sorted(glob.glob(f"{folder}/*.txt")):
    for line in open(name, encoding="utf-8"):
        key = line.split(": ", 1)[0]
        key = re.sub(r"^segment-\d+-", "", key)
        key = re.sub(r"^stream-\d+$", "streams", key).replace("-", "_")
        if key not in json_keys:
            wrong.append(f"{name}: text key {key} is no JSON key")
if wrong:
    sys.exit("\n".join(wrong))
print(f"{len(glob.glob(folder + '/*.json'))} reports with the {len(documented)} documented keys, text keys among them")
PY
}

# qm_if_interface BITS: the filter's info interface under Wine states the
# same duration, frame size, rate and frame count as quillmark.exe info and
# the native tool, for every kind.
qm_if_interface() {
  local bits=$1 name d win tool iface
  [ -f "$B/win$bits/bin/qm_source_info.exe" ] || { echo "win$bits: not built"; return 1; }
  local wine=(env QM_BUILD_ROOT="$B/info-facts-wine$bits" WINEDEBUG=-all scripts/wine-run)
  "${wine[@]}" regsvr32 /s "Z:${B//\//\\}\\win$bits\\bin\\quillmark.ax" 2>/dev/null || { echo "regsvr32 failed"; return 1; }
  local facts='[.duration, .frame_width, .frame_height, .frame_rate, .frame_count]'
  for name in $qm_if_kinds; do
    d="$qm_if_work/$name"; win="Z:${d//\//\\}\\list.mzl"
    iface=$("${wine[@]}" "$B/win$bits/bin/qm_source_info.exe" "$win" 2>/dev/null | tr -d '\r' | jq -c "$facts") &&
      tool=$("${wine[@]}" "$B/win$bits/bin/quillmark.exe" info --json "$win" 2>/dev/null | tr -d '\r' | jq -c "$facts") ||
      { echo "$name: no report"; return 1; }
    [ "$iface" = "$tool" ] && [ "$tool" = "$(jq -c "$facts" "$d/info.json")" ] ||
      { echo "$name: interface $iface, quillmark.exe $tool, native $(jq -c "$facts" "$d/info.json")"; return 1; }
  done
  "${wine[@]}" --stop
  echo "win$bits: the info interface and quillmark.exe state what the native tool does, for every kind"
}

qm_if_main() {
  run_check info-facts-make qm_if_make || return
  QM_SHOW_LINES=14 run_check info-facts-ffprobe qm_if_ffprobe
  run_check info-facts-json-contract qm_if_contract
  local bits
  for bits in 64 32; do
    [ -f "$B/win$bits/bin/quillmark.ax" ] && run_check "info-facts-interface-win$bits" qm_if_interface "$bits"
  done
}

qm_if_main
unset -f qm_if_make qm_if_ffprobe qm_if_contract qm_if_interface qm_if_main
unset qm_if_work qm_if_kinds
