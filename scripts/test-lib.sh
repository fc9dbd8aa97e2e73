# Shared by scripts/test and its steps: runs test programs and keeps the tally.
qm_passed=0
qm_failed=0
qm_failed_steps=()
qm_log_dir="${QM_BUILD_ROOT:-$root/build}/test-logs"
mkdir -p "$qm_log_dir"
# No test reads a terminal: a program that would ask there (quillmark over an
# existing file) is refused instead of waiting for an answer.
exec </dev/null

# run_gtest NAME COMMAND...: runs a GoogleTest program and adds its counts.
run_gtest() {
  local name=$1; shift
  local log="$qm_log_dir/$name.log"
  echo "== $name"
  local rc=0
  "$@" >"$log" 2>&1 || rc=$?
  local passed failed
  passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p' "$log" | tail -1)
  failed=$(sed -n 's/^\[  FAILED  \] \([0-9]*\) test.*/\1/p' "$log" | tail -1)
  passed=${passed:-0}; failed=${failed:-0}
  if [ "$rc" -ne 0 ] && [ "$failed" -eq 0 ]; then failed=1; fi
  if [ "$passed" -eq 0 ] && [ "$failed" -eq 0 ]; then failed=1; fi
  qm_passed=$((qm_passed + passed))
  qm_failed=$((qm_failed + failed))
  if [ "$failed" -ne 0 ]; then
    qm_failed_steps+=("$name")
    grep -E '^\[  FAILED  \]|Failure|error|Sanitizer|WARNING: ThreadSanitizer' "$log" | head -40
    echo "   ($name: $passed passed, $failed failed; log: $log)"
  else
    echo "   $passed passed"
  fi
}

# run_check NAME COMMAND...: a program that is one check: exit 0 passes.
run_check() {
  local name=$1; shift
  local log="$qm_log_dir/$name.log"
  echo "== $name"
  if "$@" >"$log" 2>&1; then
    qm_passed=$((qm_passed + 1))
    tail -n "${QM_SHOW_LINES:-3}" "$log" | sed 's/^/   /'
  else
    qm_failed=$((qm_failed + 1))
    qm_failed_steps+=("$name")
    tail -30 "$log" | sed 's/^/   /'
    echo "   ($name failed; log: $log)"
  fi
}
