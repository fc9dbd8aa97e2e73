# Where `quillmark cat` writes, sourced by scripts/test: a regular file is
# replaced only by a complete copy, so a run that fails (a full disk) or is
# interrupted (SIGINT, SIGTERM) leaves it as it was and removes only its own
# temporary file; devices, symbolic links and standard output are written in
# place and never removed; standard output that is a segment is refused.
# Natively and, for the regular-file and standard-output cases, under Wine.
# Each result is also a row of the robustness table.

qm_step_needs native || return 0
qm_step_fixtures cat-output-make

qm_co_work="$B/cat-output"
qm_co_rows="$B/robustness-rows/cat-output.rows"

# qm_co_expect_fail RC ERR_FILE TEXT...: the run failed and said each text.
qm_co_expect_fail() {
  local rc=$1 err=$2 text; shift 2
  [ "$rc" -ne 0 ] || { echo "the run succeeded"; return 1; }
  for text in "$@"; do
    grep -qF -- "$text" "$err" || { echo "no '$text' in:"; cat "$err"; return 1; }
  done
}

# qm_co_no_temporaries DIR: no temporary file of a run is left in DIR.
qm_co_no_temporaries() {
  local left
  left=$(find "$1" -maxdepth 1 \( -name '.*.quillmark-*' -o -iname 'qm*.tmp' \) | head -3)
  [ -z "$left" ] || { echo "temporary files left: $left"; return 1; }
}

qm_co_make() {
  local d=$qm_co_work
  rm -rf "$d"; mkdir -p "$d" "$(dirname "$qm_co_rows")"
  : >"$qm_co_rows"
  head -c 300000 /dev/urandom >"$d/a.mpg" && printf '\x00\x00\x01\xba\x44' | dd of="$d/a.mpg" conv=notrunc 2>/dev/null &&
    head -c 200000 /dev/urandom >"$d/b.mpg" && printf 'DZMP\r\na.mpg;\r\nb.mpg;\r\n' >"$d/r.mzl" &&
    cat "$d/a.mpg" "$d/b.mpg" >"$d/expected.mpg" || return 1
  echo "500000-byte recording of two segments"
}

# Devices and links: written in place, never removed.
qm_co_in_place() {
  local d=$qm_co_work/in-place rc runs=0
  rm -rf "$d"; mkdir -p "$d"
  mknod "$d/full" c 1 7 && mknod "$d/null" c 1 3 || { echo "mknod failed"; return 1; }
  ln -s "$d/full" "$d/to-full"
  ln -s /dev/stdout "$d/to-stdout"
  printf 'old contents' >"$d/kept"
  ln -s "$d/kept" "$d/to-kept"

  local target
  for target in full to-full; do
    "$QM_TOOL_NATIVE" cat "$qm_co_work/r.mzl" -o "$d/$target" 2>"$d/err"; rc=$?
    qm_co_expect_fail "$rc" "$d/err" "No space left on device" "written in place" "nothing was removed" || return 1
    runs=$((runs + 1))
  done
  [ -c "$d/full" ] && [ -L "$d/to-full" ] || { echo "the full device or the link to it is gone"; return 1; }

  "$QM_TOOL_NATIVE" cat "$qm_co_work/r.mzl" -o "$d/null" 2>/dev/null || { echo "copy to null failed"; return 1; }
  [ -c "$d/null" ] || { echo "the null device is gone"; return 1; }
  "$QM_TOOL_NATIVE" cat "$qm_co_work/r.mzl" -o "$d/to-stdout" >"$d/captured" 2>/dev/null ||
    { echo "copy through the link to standard output failed"; return 1; }
  [ -L "$d/to-stdout" ] && cmp -s "$d/captured" "$qm_co_work/expected.mpg" ||
    { echo "the link to standard output is gone or carried other bytes"; return 1; }
  "$QM_TOOL_NATIVE" cat -y "$qm_co_work/r.mzl" -o "$d/to-kept" 2>/dev/null || { echo "copy through a link failed"; return 1; }
  [ -L "$d/to-kept" ] && cmp -s "$d/kept" "$qm_co_work/expected.mpg" ||
    { echo "the link was replaced, or its file not written"; return 1; }
  runs=$((runs + 3))
  qm_co_no_temporaries "$d" || return 1
  echo "cat onto devices and links|$runs runs|0 removed" >>"$qm_co_rows"
  echo "$runs runs onto devices and links: none removed, failures reported"
}

# Standard output that is a segment (opened without truncating it) is refused.
qm_co_stdout_input() {
  local d=$qm_co_work rc tool
  cp "$d/b.mpg" "$d/b.orig"
  for tool in native win64 win32; do
    case $tool in
      native) "$QM_TOOL_NATIVE" cat "$d/r.mzl" -o - 1<>"$d/b.mpg" 2>"$d/err"; rc=$? ;;
      *)
        [ -f "$B/$tool/bin/quillmark.exe" ] || continue
        scripts/wine-run "$B/$tool/bin/quillmark.exe" cat "Z:${d//\//\\}\\r.mzl" -o - 1<>"$d/b.mpg" 2>"$d/err"; rc=$? ;;
    esac
    qm_co_expect_fail "$rc" "$d/err" "refusing to write standard output: it is segment 2" || { echo "($tool)"; return 1; }
    cmp -s "$d/b.mpg" "$d/b.orig" || { echo "$tool: the segment was written"; return 1; }
    echo "$tool: standard output that is segment 2 refused, the segment unchanged"
  done
}

# Names in another script: the output is written and replaces an existing
# file of that name, and a segment named so is refused as -o (under Wine the
# names go through the wide API; a narrow one would miss the segment).
qm_co_names() {
  local d=$qm_co_work/names rc tool out list
  rm -rf "$d"; mkdir -p "$d"
  cp "$qm_co_work/a.mpg" "$d/Прогулка 1.mpg" && cp "$qm_co_work/b.mpg" "$d/Прогулка 2.mpg" || return 1
  printf '\xef\xbb\xbfDZMP\r\nПрогулка 1.mpg;\r\nПрогулка 2.mpg;\r\n' >"$d/Видео.mzl"
  for tool in native win64 win32; do
    out="$d/Выход $tool.mpg"
    echo "an older file" >"$out"
    case $tool in
      native) run=("$QM_TOOL_NATIVE"); list="$d/Видео.mzl" ;;
      *)
        [ -f "$B/$tool/bin/quillmark.exe" ] || continue
        run=(scripts/wine-run "$B/$tool/bin/quillmark.exe"); list="Z:${d//\//\\}\\Видео.mzl" ;;
    esac
    local o=$out s="$d/Прогулка 2.mpg"
    [ "$tool" = native ] || { o="Z:${out//\//\\}"; s="Z:${s//\//\\}"; }
    "${run[@]}" cat -y "$list" -o "$o" 2>"$d/err" || { echo "$tool: cat failed:"; cat "$d/err"; return 1; }
    cmp -s "$out" "$qm_co_work/expected.mpg" || { echo "$tool: '$out' is not the joined file"; return 1; }
    "${run[@]}" cat "$list" -o "$s" 2>"$d/err"; rc=$?
    qm_co_expect_fail "$rc" "$d/err" "it is segment 2 of the recording" || { echo "($tool)"; return 1; }
    cmp -s "$d/Прогулка 2.mpg" "$qm_co_work/b.mpg" || { echo "$tool: the segment was overwritten"; return 1; }
    qm_co_no_temporaries "$d" || return 1
    # A list of these names written by the tool names both, in natural order:
    # the second (random bytes after a program stream) is a piece of the
    # recording, so the list joins to the same bytes as the hand-written one.
    local l="$d/Список $tool.mzl" lo s1="$d/Прогулка 1.mpg" s2="$d/Прогулка 2.mpg"
    lo=$l
    [ "$tool" = native ] || { lo="Z:${l//\//\\}"; s1="Z:${s1//\//\\}"; s2="Z:${s2//\//\\}"; }
    "${run[@]}" list -o "$lo" "$s2" "$s1" 2>"$d/err" >/dev/null || { echo "$tool: list failed:"; cat "$d/err"; return 1; }
    "${run[@]}" cat -y "$lo" -o "$o" 2>"$d/err" || { echo "$tool: cat of the written list failed:"; cat "$d/err"; return 1; }
    cmp -s "$out" "$qm_co_work/expected.mpg" || { echo "$tool: the written list does not join to its segments"; return 1; }
  done
  echo "Cyrillic output names written, a Cyrillic segment refused as -o, a list of a Cyrillic name written and joined (native, win64, win32)"
}

# A full disk: the existing file stays whole, a new one is not created, and
# only the run's temporary file was removed (natively and under Wine).
qm_co_full_disk() {
  local d=$qm_co_work/small rc runs=0 tool
  mkdir -p "$d"
  mount -t tmpfs -o size=400k qm-cat-small "$d" || { echo "cannot mount a small tmpfs"; return 1; }
  head -c 150000 /dev/urandom >"$d/out.mpg"
  cp "$d/out.mpg" "$qm_co_work/out.orig"
  local ok=1
  for tool in native win64 win32; do
    local out="$d/out.mpg" new="$d/new.mpg" cmd=()
    case $tool in
      native) cmd=("$QM_TOOL_NATIVE" cat -y "$qm_co_work/r.mzl" -o) ;;
      *)
        [ -f "$B/$tool/bin/quillmark.exe" ] || continue
        cmd=(scripts/wine-run "$B/$tool/bin/quillmark.exe" cat -y "Z:${qm_co_work//\//\\}\\r.mzl" -o) ;;
    esac
    local name
    for name in out.mpg new.mpg; do
      local arg="$d/$name"
      [ "$tool" = native ] || arg="Z:${d//\//\\}\\$name"
      "${cmd[@]}" "$arg" 2>"$qm_co_work/err"; rc=$?
      if [ "$name" = out.mpg ]; then
        qm_co_expect_fail "$rc" "$qm_co_work/err" "removed the unfinished temporary file" "is as it was" &&
          cmp -s "$out" "$qm_co_work/out.orig" || { echo "$tool: $name not kept whole"; ok=0; break 2; }
      else
        qm_co_expect_fail "$rc" "$qm_co_work/err" "removed the unfinished temporary file" "was not created" &&
          [ ! -e "$new" ] || { echo "$tool: $name was created"; ok=0; break 2; }
      fi
      qm_co_no_temporaries "$d" || { ok=0; break 2; }
      runs=$((runs + 1))
    done
    echo "$tool: a full disk left the existing file whole and created no new one"
  done
  umount "$d"
  [ "$ok" = 1 ] || return 1
  echo "cat failing on a full disk|$runs runs|targets kept intact" >>"$qm_co_rows"
}

# Every signal that ends the program, while the temporary file is being
# written (a closed terminal is SIGHUP, Ctrl-\ SIGQUIT, a reader of standard
# error gone SIGPIPE): the run ends with 128 + the signal, the target is as
# it was, the temporary gone.
qm_co_signals() {
  local d=/dev/shm/qm-cat-signals.$$ sig kept=0 tries
  rm -rf "$d"; mkdir -p "$d"
  local i
  for i in 1 2; do
    truncate -s 256M "$d/s$i.mpg" && printf '\x00\x00\x01\xba\x44' | dd of="$d/s$i.mpg" conv=notrunc 2>/dev/null
  done
  printf 'DZMP\r\ns1.mpg;\r\ns2.mpg;\r\n' >"$d/big.mzl"
  printf 'the old output' >"$d/out.mpg"
  for sig in INT TERM HUP QUIT PIPE ALRM USR1 USR2 XCPU XFSZ VTALRM PROF; do
    local caught=0
    for tries in 1 2 3; do
      "$QM_TOOL_NATIVE" cat -y "$d/big.mzl" -o "$d/out.mpg" 2>"$d/err" &
      local pid=$! temp="" n
      for n in $(seq 1 5000); do
        temp=$(find "$d" -maxdepth 1 -name '.out.mpg.quillmark-*' -size +0 | head -1)
        [ -n "$temp" ] && break
        kill -0 "$pid" 2>/dev/null || break
      done
      if [ -n "$temp" ] && kill -STOP "$pid" 2>/dev/null; then
        kill -"$sig" "$pid"; kill -CONT "$pid"
        wait "$pid"; local rc=$?
        local want=$((128 + $(kill -l "$sig")))
        [ "$rc" -eq "$want" ] || { echo "SIG$sig: rc $rc, not $want"; cat "$d/err"; rm -rf "$d"; return 1; }
        caught=1
        break
      fi
      wait "$pid"
    done
    [ "$caught" = 1 ] || { echo "SIG$sig: the copy always ended before it could be interrupted"; rm -rf "$d"; return 1; }
    grep -qF "interrupted at virtual offset" "$d/err" && grep -qF "removed the unfinished temporary file" "$d/err" ||
      { echo "SIG$sig: no message saying so:"; cat "$d/err"; rm -rf "$d"; return 1; }
    [ "$(cat "$d/out.mpg")" = "the old output" ] || { echo "SIG$sig: the target changed"; rm -rf "$d"; return 1; }
    qm_co_no_temporaries "$d" || { rm -rf "$d"; return 1; }
    kept=$((kept + 1))
    echo "SIG$sig mid-copy: target kept, temporary file removed"
  done
  rm -rf "$d"
  echo "cat interrupted by a signal (HUP, INT, QUIT, PIPE, TERM, ...)|$kept signals|targets kept intact" >>"$qm_co_rows"
}

# qm_co_descriptors: a list naming 1000 segments under a soft limit of 256
# open files: cat and info raise the limit and read every segment; with the
# hard limit 256 as well, the load fails as a whole and says why, instead of
# leaving out segments that are there.
qm_co_descriptors() {
  local d="$qm_co_work/descriptors" ok=1 command
  rm -rf "$d"; mkdir -p "$d"
  head -c 2000 "$qm_co_work/a.mpg" >"$d/s.mpg"
  { printf 'DZMP\r\n'; for ((i = 0; i < 1000; ++i)); do printf 's.mpg;\r\n'; done; } >"$d/r.mzl"
  # run LIMIT-OPTION COMMAND: the tool under that ulimit; the length it made or told.
  run() {
    rm -f "$d/out"
    if [ "$2" = cat ]; then
      (ulimit $1 256 && "$QM_TOOL_NATIVE" cat "$d/r.mzl" -o "$d/out" 2>"$d/err") && stat -c %s "$d/out"
    else
      (ulimit $1 256 && "$QM_TOOL_NATIVE" info "$d/r.mzl" 2>"$d/err") | sed -n 's/^total-length: //p'
      return "${PIPESTATUS[0]}"
    fi
  }
  for command in cat info; do
    local got rc=0
    got=$(run -Sn $command) || { echo "$command under a soft limit of 256 failed: $(head -2 "$d/err")"; ok=0; }
    [ "$got" = 2000000 ] || { echo "$command under a soft limit of 256: $got of 2000000 bytes"; ok=0; }
    grep -q 'skipped' "$d/err" && { echo "$command skipped segments: $(grep -c skipped "$d/err")"; ok=0; }
    run -n $command >/dev/null || rc=$?
    qm_co_expect_fail "$rc" "$d/err" "too many open files: the limit is 256" || { echo "($command)"; ok=0; }
    [ -e "$d/out" ] && { echo "$command wrote output although the load failed"; ok=0; }
    [ "$(grep -c 'skipped: cannot be opened' "$d/err")" -le 1 ] || { echo "$command skipped segments instead of failing"; ok=0; }
  done
  unset -f run
  [ "$ok" = 1 ] || return 1
  echo "1000 segments at a soft limit of 256: cat and info read them all; at a hard limit of 256 the load fails and says so"
  echo "descriptor limit|1000 segments at soft limit 256|segments lost: 0" >>"$qm_co_rows"
}

qm_co_main() {
  run_check cat-output-make qm_co_make || return
  run_check cat-output-stdout-is-input qm_co_stdout_input
  run_check cat-output-names qm_co_names
  if [ "$(id -u)" = 0 ]; then
    run_check cat-output-in-place qm_co_in_place
    run_check cat-output-full-disk qm_co_full_disk
  else
    echo "== cat-output-in-place, cat-output-full-disk: need root (mknod, mount); not run"
  fi
  run_check cat-output-signals qm_co_signals
  run_check cat-output-descriptor-limit qm_co_descriptors
}

qm_co_main
unset -f qm_co_expect_fail qm_co_no_temporaries qm_co_make qm_co_in_place qm_co_stdout_input qm_co_full_disk \
  qm_co_signals qm_co_descriptors qm_co_main
unset qm_co_work qm_co_rows
