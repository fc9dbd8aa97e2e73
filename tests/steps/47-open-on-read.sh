# Opening on first read, sourced by scripts/test. Natively: `info` (text and
# JSON) and `cat -o -` of lists of every byte-joined kind, with missing,
# empty, folder and list-itself entries among good ones, of an AVI list and
# of files given, print, write and exit alike with --open-on-read and
# without, --strict included; cat refuses to write over a segment it has not
# opened yet (by its name and through a hard link); and a segment removed
# while cat copies the ones before it ends the copy there with its name and
# why. Under Wine, for each bitness: with the OpenOnRead value set, the
# filter's pin serves a list byte for byte as the native cat writes it, a
# segment another program holds without sharing is accepted at the load and
# fails the read of its bytes (skipped at the load without the value),
# quillmark.exe info says the same either way, and quillmark.exe cat refuses
# to write over a segment it has not opened.

qm_step_needs native || return 0

qm_or_work="$B/open-on-read"

# qm_or_make: the lists, each in a folder of its own with its segments.
qm_or_make() {
  rm -rf "$qm_or_work"; mkdir -p "$qm_or_work"
  local ff=(ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc=size=176x144:rate=25:duration=3)
  local row name args
  for row in "ps|-c:v mpeg2video -f vob" "ts|-c:v mpeg2video -f mpegts" "h264|-c:v libx264 -f h264"; do
    IFS='|' read -r name args <<<"$row"
    mkdir -p "$qm_or_work/$name/a-folder"
    # shellcheck disable=SC2086
    "${ff[@]}" $args "$qm_or_work/$name/joined" || { echo "ffmpeg failed for $name"; return 1; }
    qm_cut_in_three "$qm_or_work/$name/joined" "$qm_or_work/$name/s1" "$qm_or_work/$name/s2" "$qm_or_work/$name/s3"
    : >"$qm_or_work/$name/empty"
    printf 'DZMP\r\ns1;\r\nmissing;\r\ns2;\r\nempty;\r\na-folder;\r\nlist.mzl;\r\ns3;\r\n' >"$qm_or_work/$name/list.mzl"
    printf 'DZMP\r\ns1;\r\ns2;\r\ns3;\r\n' >"$qm_or_work/$name/plain.mzl"
  done
  "$B/native/bin/qm_make_dv_recording" "$qm_or_work/dv" 3 4 >/dev/null || return 1
  # A copy long enough that cat is still writing its first segment when the
  # third is removed: 2 MiB of a program stream, then small pieces.
  local long="$qm_or_work/long" i
  mkdir -p "$long"
  for i in $(seq 40); do cat "$qm_or_work/ps/joined"; done >"$long/joined"
  head -c 3000000 "$long/joined" >"$long/p1"
  for i in 2 3 4; do tail -c +$((3000000 + (i - 2) * 50000 + 1)) "$long/joined" | head -c 50000 >"$long/p$i"; done
  tail -c +3150001 "$long/joined" >"$long/p5"
  printf 'DZMP\r\np1;\r\np2;\r\np3;\r\np4;\r\np5;\r\n' >"$long/list.mzl"
  echo "lists: ps, ts, h264 (with bad entries and plain), dv, long ($(stat -c %s "$long/joined") bytes)"
}

# qm_or_run OUT ARGS...: the tool's standard output, standard error and exit
# status into OUT.out, OUT.err and OUT.rc.
qm_or_run() {
  local out=$1; shift
  "$QM_TOOL_NATIVE" "$@" >"$out.out" 2>"$out.err"
  echo $? >"$out.rc"
}

# qm_or_same: each command on each list alike with --open-on-read and without.
qm_or_same() {
  local w="$qm_or_work/cmp" n=0 list cmd
  mkdir -p "$w"
  local -a lists=(ps/list.mzl ps/plain.mzl ts/list.mzl ts/plain.mzl h264/list.mzl dv/recording.dzl long/list.mzl)
  for list in "${lists[@]}"; do
    for cmd in "info" "info --json" "info --strict" "cat -o -" "cat --strict -o -"; do
      # shellcheck disable=SC2086
      qm_or_run "$w/a" $cmd "$qm_or_work/$list"
      # shellcheck disable=SC2086
      qm_or_run "$w/b" $cmd --open-on-read "$qm_or_work/$list"
      local part
      for part in out err rc; do
        cmp -s "$w/a.$part" "$w/b.$part" || { echo "$cmd $list: the $part differs:"; diff "$w/a.$part" "$w/b.$part" | head -20; return 1; }
      done
      n=$((n + 1))
    done
  done
  # Files given, a missing one among them.
  local d="$qm_or_work/ps"
  qm_or_run "$w/a" cat -o - "$d/s1" "$d/missing" "$d/s2" "$d/s3"
  qm_or_run "$w/b" cat --open-on-read -o - "$d/s1" "$d/missing" "$d/s2" "$d/s3"
  cmp -s "$w/a.out" "$w/b.out" && cmp -s "$w/a.err" "$w/b.err" && cmp -s "$w/a.rc" "$w/b.rc" ||
    { echo "files given: the output differs"; return 1; }
  cmp -s "$w/b.out" "$d/joined" || { echo "files given: not the joined bytes"; return 1; }
  qm_or_run "$w/b" cat --open-on-read --strict -o - "$qm_or_work/ps/list.mzl"
  [ "$(cat "$w/b.rc")" = 3 ] || { echo "--strict with a missing entry: exit $(cat "$w/b.rc")"; return 1; }
  echo "$((n + 1)) commands on lists and files print, write and exit alike; --strict refuses (3) either way"
}

# qm_or_overwrite: cat --open-on-read never writes over a segment, by its
# name or another.
qm_or_overwrite() {
  local d="$qm_or_work/over"
  rm -rf "$d"; mkdir -p "$d"
  cp "$qm_or_work/ps/s1" "$qm_or_work/ps/s2" "$qm_or_work/ps/s3" "$d/"
  printf 'DZMP\r\ns1;\r\ns2;\r\ns3;\r\n' >"$d/list.mzl"
  ln "$d/s3" "$d/other-name"
  local target
  for target in "$d/s2" "$d/other-name"; do
    qm_or_run "$d/r" cat --open-on-read -y "$d/list.mzl" -o "$target"
    [ "$(cat "$d/r.rc")" = 1 ] && grep -q "it is segment [23] of the recording" "$d/r.err" ||
      { echo "-o $target: exit $(cat "$d/r.rc"): $(cat "$d/r.err")"; return 1; }
  done
  cmp -s "$d/s2" "$qm_or_work/ps/s2" && cmp -s "$d/s3" "$qm_or_work/ps/s3" || { echo "a segment was written"; return 1; }
  echo "refused to write over segment 2 and, through a hard link, segment 3"
}

# qm_or_removed: cat copies into a FIFO; while it is still writing its first
# segment the third is removed; the copy ends at the third's first byte with
# its name and why, the bytes before it intact.
qm_or_removed() {
  local d="$qm_or_work/removed" l="$qm_or_work/long"
  rm -rf "$d"; mkdir -p "$d"
  cp "$l"/p* "$l/list.mzl" "$d/"
  mkfifo "$d/fifo"
  "$QM_TOOL_NATIVE" cat -q --open-on-read "$d/list.mzl" -o "$d/fifo" 2>"$d/err" &
  local pid=$! rc
  # Once the first byte is there the load is done; the rest waits for a reader.
  exec 7<"$d/fifo"
  head -c 1 <&7 >"$d/out"
  rm "$d/p3"
  cat <&7 >>"$d/out"
  exec 7<&-
  wait "$pid"; rc=$?
  [ "$rc" = 1 ] && grep -q "segment 3 '.*p3' at byte 0: not found" "$d/err" ||
    { echo "exit $rc: $(cat "$d/err")"; return 1; }
  cat "$l/p1" "$l/p2" | cmp -s - "$d/out" || { echo "not the bytes before segment 3: $(stat -c %s "$d/out")"; return 1; }
  echo "removed after the load: $(head -1 "$d/err")"
}

# qm_or_wine BITS PROGRAM ARGS...: a program in this step's own prefix.
qm_or_wine() {
  local bits=$1; shift
  QM_BUILD_ROOT="$B/open-on-read-wine$bits" WINEDEBUG=-all scripts/wine-run "$@" 2>/dev/null
}
qm_or_win() { local p=$1; echo "Z:${p//\//\\}"; }

# qm_or_pin BITS: the registered filter's pin with OpenOnRead set.
qm_or_pin() {
  local bits=$1 d="$qm_or_work/pin$1" held rc
  rm -rf "$d"; mkdir -p "$d"
  cp "$qm_or_work/ps/s1" "$qm_or_work/ps/s2" "$qm_or_work/ps/s3" "$qm_or_work/ps/joined" "$d/"
  printf 'DZMP\r\ns1;\r\ns2;\r\ns3;\r\n' >"$d/list.mzl"
  qm_or_wine "$bits" regsvr32 /s "$(qm_or_win "$B/win$bits/bin/quillmark.ax")" || { echo "regsvr32 failed"; return 1; }
  qm_or_wine "$bits" reg delete 'HKCU\Software\Quillmark' /v FollowRecording /f >/dev/null 2>&1
  qm_or_wine "$bits" reg add 'HKCU\Software\Quillmark' /v OpenOnRead /t REG_DWORD /d 1 /f >/dev/null ||
    { echo "reg add failed"; return 1; }
  local pin=("$B/win$bits/bin/qm_follow_pin.exe" "$(qm_or_win "$d/list.mzl")" "$(qm_or_win "$d/out")"
    "$(qm_or_win "$d/stop")" as-set)
  qm_or_wine "$bits" "${pin[@]}" >"$d/pin.out" || { echo "the pin's copy failed"; return 1; }
  cmp "$d/out" "$d/joined" || return 1
  # The same info either way.
  local tool="$B/win$bits/bin/quillmark.exe" list
  list=$(qm_or_win "$d/list.mzl")
  cmp -s <(qm_or_wine "$bits" "$tool" info --json "$list") <(qm_or_wine "$bits" "$tool" info --json --open-on-read "$list") ||
    { echo "quillmark.exe info differs with --open-on-read"; return 1; }
  # Writing over a segment the listing sized alone (no identity on Windows)
  # is refused all the same.
  qm_or_wine "$bits" "$tool" cat --open-on-read -q -y -o "$(qm_or_win "$d/s2")" "$list" >/dev/null; rc=$?
  [ "$rc" = 1 ] && cmp -s "$d/s2" "$qm_or_work/ps/s2" || { echo "quillmark.exe cat -o s2: exit $rc"; return 1; }
  # Held without sharing: accepted, its read fails; without the value, skipped.
  held="$d/held.out"
  qm_or_wine "$bits" "$B/win$bits/bin/qm_hold_file.exe" "$(qm_or_win "$d/s2")" exclusive 60 \
    "$(qm_or_win "$d/release")" >"$held" &
  local holder=$! i
  for i in $(seq 1 200); do grep -q held "$held" 2>/dev/null && break; sleep 0.1; done
  grep -q held "$held" || { echo "the holder never held s2"; touch "$d/release"; return 1; }
  qm_or_wine "$bits" "${pin[@]}" >"$d/pin.out"; rc=$?
  qm_or_wine "$bits" reg delete 'HKCU\Software\Quillmark' /v OpenOnRead /f >/dev/null 2>&1
  local rcOff
  qm_or_wine "$bits" "${pin[@]}" >"$d/pin-off.out"; rcOff=$?
  touch "$d/release"; wait "$holder"
  QM_BUILD_ROOT="$B/open-on-read-wine$bits" scripts/wine-run --stop
  [ "$rc" -ne 0 ] || { echo "a held segment read with OpenOnRead set: $(cat "$d/pin.out")"; return 1; }
  [ "$rcOff" -eq 0 ] && cat "$d/s1" "$d/s3" | cmp -s - "$d/out" ||
    { echo "without OpenOnRead the held segment is not skipped (exit $rcOff)"; return 1; }
  echo "win$bits: OpenOnRead=1 serves $(stat -c %s "$d/joined") bytes as cat does; a held segment fails its read," \
    "and is skipped without the value; cat -o a segment is refused"
}

qm_or_main() {
  run_check open-on-read-fixtures qm_or_make || return
  run_check open-on-read-same qm_or_same
  run_check open-on-read-overwrite qm_or_overwrite
  run_check open-on-read-removed qm_or_removed
  local bits
  for bits in 64 32; do
    [ -f "$B/win$bits/bin/quillmark.ax" ] && [ -f "$B/win$bits/bin/qm_follow_pin.exe" ] || continue
    run_check "open-on-read-pin-win$bits" qm_or_pin "$bits"
  done
}

qm_or_main
unset -f qm_or_make qm_or_run qm_or_same qm_or_overwrite qm_or_removed qm_or_wine qm_or_win qm_or_pin qm_or_main
