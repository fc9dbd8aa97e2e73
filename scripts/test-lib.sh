# Shared by scripts/test and scripts/test-steps: runs test programs, keeps
# the tally, and runs the steps of tests/steps/ side by side.
qm_passed=0
qm_failed=0
qm_failed_steps=()
qm_log_dir="${QM_BUILD_ROOT:-$root/build}/test-logs"
mkdir -p "$qm_log_dir"
# No test reads a terminal: a program that would ask there (quillmark over an
# existing file) is refused instead of waiting for an answer.
exec </dev/null

# With QM_ONLY_CHECK set (scripts/test-steps STEP:CHECK) only that check of a
# step is run and counted; the checks before it that the step names as its
# fixtures (qm_step_fixtures) run first, their output in their logs only.
qm_only_check=${QM_ONLY_CHECK:-}
qm_only_seen=0
qm_step_fixture_patterns=()

# qm_step_fixtures PATTERN...: the checks of this step (shell patterns) that
# make what its other checks use. A step that names none has every check
# before the one asked for run as its fixture.
qm_step_fixtures() { qm_step_fixture_patterns+=("$@"); }

# qm_step_needs CONFIG...: true when each configuration is built; otherwise
# says which is not and false, so that a step starts with
#   qm_step_needs native || return 0
qm_step_needs() {
  local config
  for config in "$@"; do
    [ -d "$B/$config/bin" ] && continue
    echo "== ${qm_step_name:-step}: skipped, $config is not built (bash scripts/build $config)"
    return 1
  done
}

# qm_select NAME: how a check of that name is run now, in qm_how: "run"
# (counted), "fixture" (run before the one asked for, not counted) or "skip".
qm_select() {
  qm_how=run
  [ -z "$qm_only_check" ] && return
  [ "$1" = "$qm_only_check" ] && { qm_only_seen=1; return; }
  qm_how=skip
  [ "$qm_only_seen" = 1 ] && return
  [ ${#qm_step_fixture_patterns[@]} -eq 0 ] && { qm_how=fixture; return; }
  local pattern
  for pattern in "${qm_step_fixture_patterns[@]}"; do
    # shellcheck disable=SC2053
    [[ "$1" == $pattern ]] && { qm_how=fixture; return; }
  done
}

# qm_fixture NAME COMMAND...: a check run only to make what the one asked
# for needs; a failure stops there and is counted.
qm_fixture() {
  local name=$1; shift
  local log="$qm_log_dir/$name.log"
  if "$@" >"$log" 2>&1; then return 0; fi
  qm_failed=$((qm_failed + 1))
  qm_failed_steps+=("$name")
  echo "== $name (a fixture of $qm_only_check) failed"
  tail -30 "$log" | sed 's/^/   /'
  return 1
}

# run_gtest NAME COMMAND...: runs a GoogleTest program and adds its counts.
run_gtest() {
  local name=$1; shift
  qm_select "$name"
  case $qm_how in
    skip) return 0 ;;
    fixture) qm_fixture "$name" "$@"; return ;;
  esac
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
  qm_select "$name"
  case $qm_how in
    skip) return 0 ;;
    fixture) qm_fixture "$name" "$@"; return ;;
  esac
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

# The gtest programs of each configuration, as "UNIT|CONFIG|ENVIRONMENT|PROGRAM"
# (the program under bin/; a .exe runs under Wine).
qm_gtest_programs=(
  "native|native||qm_tests"
  "native-asan|native-asan|ASAN_OPTIONS=detect_leaks=1|qm_tests"
  "native-tsan|native-tsan|TSAN_OPTIONS=halt_on_error=1|qm_tests"
  "win64|win64||qm_tests.exe"
  "win64-com|win64||qm_com_tests.exe"
  "win32|win32||qm_tests.exe"
  "win32-com|win32||qm_com_tests.exe"
)

# qm_gtest_unit UNIT [FILTER]: the gtest program of that row, or says why
# not (an unknown name fails; a configuration not built is skipped).
qm_gtest_unit() {
  local unit=$1 filter=${2:-*} row name config env program
  for row in "${qm_gtest_programs[@]}"; do
    IFS='|' read -r name config env program <<<"$row"
    [ "$name" = "$unit" ] || continue
    qm_step_name=$unit qm_step_needs "$config" || return 0
    local path="$B/$config/bin/$program" run=()
    [ -f "$path" ] || { echo "== $unit: skipped, $config has no $program"; return 0; }
    [ "${program%.exe}" = "$program" ] || run=(scripts/wine-run)
    # shellcheck disable=SC2086
    run_gtest "$unit" env $env "${run[@]}" "$path" --gtest_filter="$filter"
    return
  done
  echo "test-steps: unknown test program $unit" >&2
  qm_failed=$((qm_failed + 1)); qm_failed_steps+=("$unit")
}

# The run's units: "gtest:UNIT[:FILTER]" or "step:FILE[:CHECK]", in the order
# their output is printed.
qm_units=()

# qm_step_after FILE: the steps a step must follow, from its line
#   # qm-step: after STEP...
# (for a step that reads what those leave, or shares state with them).
qm_step_after() { sed -n 's/^# qm-step: after //p' "$1" | tr '\n' ' '; }

# qm_run_scratch: the run's scratch folder (outside the build, so that the
# build holds only products and logs), made on first use, in qm_scratch.
qm_scratch=
qm_run_scratch() {
  [ -n "$qm_scratch" ] || qm_scratch=$(mktemp -d "${TMPDIR:-/tmp}/qm-test-run.XXXXXX")
}

# qm_run_unit UNIT DIR: runs one unit in a subshell of its own, its scratch
# (TMPDIR, its Wine prefixes) in DIR; leaves the tally in DIR/tally.
qm_run_unit() {
  local unit=$1 dir=$2
  (
    qm_passed=0; qm_failed=0; qm_failed_steps=()
    mkdir -p "$dir/tmp"
    export TMPDIR="$dir/tmp"
    # scripts/wine-run gives the step a prefix of its own where it would use
    # the build's, and notes every prefix it makes, to be removed at the end.
    export QM_STEP_WINEPREFIX="$dir/wine" QM_STEP_BUILD_ROOT="$B" QM_WINE_MADE="$dir/wine-prefixes"
    local kind=${unit%%:*} rest=${unit#*:}
    if [ "$kind" = gtest ]; then
      qm_gtest_unit "${rest%%:*}" "$([ "${rest#*:}" != "$rest" ] && echo "${rest#*:}")"
    else
      local file=${rest%%:*}
      qm_only_check=
      [ "${rest#*:}" != "$rest" ] && qm_only_check=${rest#*:}
      qm_step_name=$(basename "$file" .sh)
      . "$file"
      if [ -n "$qm_only_check" ] && [ "$qm_only_seen" = 0 ]; then
        echo "test-steps: $qm_step_name has no check $qm_only_check (or skipped it)"
        qm_failed=$((qm_failed + 1)); qm_failed_steps+=("$qm_step_name:$qm_only_check")
      fi
    fi
    echo "$qm_passed $qm_failed ${qm_failed_steps[*]}" >"$dir/tally"
  )
}

# qm_end_unit DIR: stops and removes every Wine prefix the unit made, and its scratch.
qm_end_unit() {
  local dir=$1 prefix
  if [ -f "$dir/wine-prefixes" ]; then
    sort -u "$dir/wine-prefixes" | while read -r prefix; do
      [ -d "$prefix" ] || continue
      WINEPREFIX="$prefix" wineserver -k 2>/dev/null
      WINEPREFIX="$prefix" wineserver -w 2>/dev/null
      rm -rf "$prefix" "$prefix.lock"
    done
  fi
  rm -rf "$dir"
}

# qm_wine_template [--make]: one booted prefix for the run (64-bit, with its
# 32-bit side: it serves both bitnesses), which scripts/wine-run copies for
# each prefix a step makes instead of booting Wine again. Without --make only
# when a Windows build is there.
qm_wine_template() {
  [ "${1:-}" = --make ] || [ -d "$B/win64/bin" ] || [ -d "$B/win32/bin" ] || return 0
  command -v wine >/dev/null || return 0
  qm_run_scratch
  local template="$qm_scratch/wine-template"
  if QM_BUILD_ROOT="$template" QM_WINE_TEMPLATE= QM_STEP_WINEPREFIX= QM_WINE_MADE= scripts/wine-run --prepare; then
    export QM_WINE_TEMPLATE="$template/wine"
  else
    echo "the run's Wine prefix could not be made; each step boots its own"
  fi
}

# qm_run_units: runs qm_units, QM_TEST_JOBS at once (default: the machine's
# cores; 1 runs them one after another in order), and prints each unit's
# output whole, in the order of qm_units, adding its tally. Each unit's
# time is in test-logs/unit-times.txt.
qm_run_units() {
  local jobs=${QM_TEST_JOBS:-$(nproc)} n=${#qm_units[@]} i
  [ "$jobs" -ge 1 ] 2>/dev/null || jobs=1
  qm_run_scratch
  local work="$qm_scratch/units" times="$qm_log_dir/unit-times.txt"
  mkdir -p "$work"
  rm -f "$qm_log_dir"/unit-*.out
  : >"$times"
  qm_wine_template
  local -a state=() after=() pid_of=() names=() tally_of=() started=()
  local run_start=$SECONDS
  for ((i = 0; i < n; ++i)); do
    local unit=${qm_units[$i]} name file
    name=${unit#*:}; name=${name%%:*}; name=$(basename "$name" .sh)
    names[$i]=$name; state[$i]=waiting; after[$i]=""
    [ "${unit%%:*}" = step ] || continue
    file=${unit#step:}; file=${file%%:*}
    after[$i]=$(qm_step_after "$file")
  done
  # ready I: every step unit I waits for has ended (or is not in this run),
  # and so has every earlier unit of the same step (their work folder is one).
  ready() {
    local wanted j
    for ((j = 0; j < $1; ++j)); do
      [ "${names[$j]}" = "${names[$1]}" ] && [ "${state[$j]}" != ended ] && return 1
    done
    for wanted in ${after[$1]}; do
      for ((j = 0; j < n; ++j)); do
        [ "${names[$j]}" = "$wanted" ] && [ "${state[$j]}" != ended ] && return 1
      done
    done
    return 0
  }
  local running=0 printed=0
  while [ "$printed" -lt "$n" ]; do
    for ((i = 0; i < n && running < jobs; ++i)); do
      [ "${state[$i]}" = waiting ] && ready "$i" || continue
      qm_run_unit "${qm_units[$i]}" "$work/$i" >"$qm_log_dir/unit-$i-${names[$i]}.out" 2>&1 &
      pid_of[$i]=$!; state[$i]=running; running=$((running + 1)); started[$i]=$SECONDS
    done
    if [ "$running" -gt 0 ]; then
      local done_pid
      wait -n -p done_pid
      for ((i = 0; i < n; ++i)); do
        [ "${state[$i]}" = running ] && [ "${pid_of[$i]}" = "$done_pid" ] || continue
        # A unit that left no tally ended before it could count: one failure.
        tally_of[$i]=$(cat "$work/$i/tally" 2>/dev/null || echo "0 1 ${names[$i]}")
        qm_end_unit "$work/$i"
        state[$i]=ended; running=$((running - 1))
        echo "${names[$i]} $((SECONDS - started[$i])) s (from $((started[$i] - run_start)) s)" >>"$times"
      done
    elif [ "${state[$printed]}" = waiting ]; then
      # Waiting for a step that is not in the run and never ends: cannot be.
      echo "the run cannot start ${names[$printed]}: it waits for ${after[$printed]}"
      state[$printed]=ended; tally_of[$printed]="0 1 ${names[$printed]}"
    fi
    while [ "$printed" -lt "$n" ] && [ "${state[$printed]}" = ended ]; do
      local p f rest
      cat "$qm_log_dir/unit-$printed-${names[$printed]}.out" 2>/dev/null
      read -r p f rest <<<"${tally_of[$printed]}"
      qm_passed=$((qm_passed + p)); qm_failed=$((qm_failed + f))
      # shellcheck disable=SC2206
      [ -n "$rest" ] && qm_failed_steps+=($rest)
      printed=$((printed + 1))
    done
  done
  unset -f ready
  if [ -n "${QM_WINE_TEMPLATE:-}" ]; then
    WINEPREFIX="$QM_WINE_TEMPLATE" wineserver -k 2>/dev/null
    unset QM_WINE_TEMPLATE
  fi
  rm -rf "$qm_scratch"; qm_scratch=
}

# qm_tally_line: the end of a run: the steps that failed, and the tally.
qm_tally_line() {
  echo
  if [ ${#qm_failed_steps[@]} -ne 0 ]; then echo "failed steps: ${qm_failed_steps[*]}"; fi
  echo "$qm_passed passed, $qm_failed failed"
  [ "$qm_failed" -eq 0 ]
}
