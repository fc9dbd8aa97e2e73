# scripts/wine-run, sourced by scripts/test: a program Wine could not start
# (a file that is no executable) is started twice more and then fails with
# the launcher's message; one that Wine fails to start once starts on the
# second attempt (a stand-in for wine that fails as the launcher does, once);
# programs that ran and failed (our tool, cmd printing the launcher's very
# words) fail at once with their own exit code.

qm_step_needs win64 || return 0

qm_wr_work="$B/wine-run-check"

# qm_wr_run OUT ERR PROGRAM ARGS...: wine-run's exit code; its output in files.
qm_wr_run() {
  local out=$1 err=$2; shift 2
  WINEDEBUG=-all timeout 300 scripts/wine-run "$@" >"$out" 2>"$err"
}

qm_wr_retries() { grep -c 'it never ran, starting it again' "$1"; }

qm_wr_never_ran() {
  rm -rf "$qm_wr_work"; mkdir -p "$qm_wr_work"
  printf 'this is no program\n' >"$qm_wr_work/not-a-program.exe"
  qm_wr_run "$qm_wr_work/out" "$qm_wr_work/err" "$qm_wr_work/not-a-program.exe"; local rc=$?
  local retries=$(qm_wr_retries "$qm_wr_work/err")
  [ "$rc" -eq 1 ] && [ "$retries" -eq 2 ] && grep -q 'ShellExecuteEx failed' "$qm_wr_work/out" &&
    grep -q 'after 3 attempts' "$qm_wr_work/err" ||
    { echo "rc $rc, $retries retries"; cat "$qm_wr_work/out" "$qm_wr_work/err"; return 1; }
  echo "not a program: started 3 times, rc $rc, the launcher's message on standard output"
}

qm_wr_second_attempt() {
  local fake="$qm_wr_work/fake" real
  real=$(command -v wine) || { echo "no wine"; return 1; }
  mkdir -p "$fake"; rm -f "$fake/calls"
  cat >"$fake/wine" <<EOF
#!/usr/bin/env bash
echo x >>"$fake/calls"
if [ "\$(wc -l <"$fake/calls")" -eq 1 ]; then
  printf 'Application could not be started, or no application associated with the specified file.\nShellExecuteEx failed: Internal error.\r\n\n'
  exit 1
fi
exec "$real" "\$@"
EOF
  chmod +x "$fake/wine"
  # Standard output a regular file (the program's own) and a pipe (through wine-run's filter).
  local how rc retries
  for how in file pipe; do
    rm -f "$fake/calls"
    if [ "$how" = file ]; then
      PATH="$fake:$PATH" qm_wr_run "$qm_wr_work/out" "$qm_wr_work/err" "$B/win64/bin/quillmark.exe" --version; rc=$?
    else
      PATH="$fake:$PATH" WINEDEBUG=-all timeout 300 scripts/wine-run "$B/win64/bin/quillmark.exe" --version \
        2>"$qm_wr_work/err" | cat >"$qm_wr_work/out"; rc=${PIPESTATUS[0]}
    fi
    retries=$(qm_wr_retries "$qm_wr_work/err")
    [ "$rc" -eq 0 ] && [ "$retries" -eq 1 ] && head -1 "$qm_wr_work/out" | grep -q '^quillmark ' &&
      ! grep -q 'ShellExecuteEx' "$qm_wr_work/out" ||
      { echo "$how: rc $rc, $retries retries"; cat "$qm_wr_work/out" "$qm_wr_work/err"; return 1; }
    echo "failed to start once, output to a $how: $(grep -c . "$fake/calls") launches, rc 0, output only the program's"
  done
}

qm_wr_ran_and_failed() {
  local tool="$B/win64/bin/quillmark.exe" rc retries
  qm_wr_run "$qm_wr_work/out" "$qm_wr_work/err" "$tool" info 'Z:\no\such\list.dzl'; rc=$?
  retries=$(qm_wr_retries "$qm_wr_work/err")
  [ "$rc" -ne 0 ] && [ "$retries" -eq 0 ] && grep -q '^quillmark:' "$qm_wr_work/err" ||
    { echo "tool: rc $rc, $retries retries"; cat "$qm_wr_work/err"; return 1; }
  echo "the tool ran and failed: rc $rc, started once"
  # cmd ran: its output is the launcher's words but it is passed on, not retried.
  qm_wr_run "$qm_wr_work/out" "$qm_wr_work/err" cmd /c \
    'echo Application could not be started, or no application associated with the specified file.& echo ShellExecuteEx failed: Internal error.& exit 1'
  rc=$?
  retries=$(qm_wr_retries "$qm_wr_work/err")
  [ "$rc" -eq 1 ] && [ "$retries" -eq 0 ] && grep -q 'ShellExecuteEx failed' "$qm_wr_work/out" ||
    { echo "cmd: rc $rc, $retries retries"; cat "$qm_wr_work/out" "$qm_wr_work/err"; return 1; }
  echo "cmd printing the launcher's words: rc $rc, started once, its words passed on"
}

qm_wr_main() {
  [ -f "$B/win64/bin/quillmark.exe" ] || return
  run_check wine-run-never-ran qm_wr_never_ran || return
  run_check wine-run-second-attempt qm_wr_second_attempt
  run_check wine-run-ran-and-failed qm_wr_ran_and_failed
}

qm_wr_main
unset -f qm_wr_run qm_wr_retries qm_wr_never_ran qm_wr_second_attempt qm_wr_ran_and_failed qm_wr_main
