# Robustness, sourced by scripts/test: fuzzes every target for a bounded time
# (QM_FUZZ_SECONDS each) while the load and lifetime tests run under Wine,
# QM_FUZZ_JOBS of these at once (2, or a quarter of the cores); reruns the
# fault-injection tests for their tallies and leaves what was tried and what
# held as rows of the table 95-robustness-table prints. Rows whose tests do
# not exist yet are left out.

qm_rb_main() {
  # Two at once at the least, a quarter of the machine's cores where it has
  # more: each target fuzzes its seconds however many run beside it.
  local cores
  cores=$(nproc)
  local seconds=${QM_FUZZ_SECONDS:-30} jobs=${QM_FUZZ_JOBS:-$((cores / 4 > 2 ? cores / 4 : 2))}
  local fuzz_out="$B/native-fuzz" work="$B/fuzz-work"
  local rows=()

  echo "== build native-fuzz"
  if ! bash scripts/build native-fuzz --target qm_fuzz >"$qm_log_dir/build-native-fuzz.log" 2>&1; then
    tail -40 "$qm_log_dir/build-native-fuzz.log"
    qm_failed=$((qm_failed + 1)); qm_failed_steps+=("build-native-fuzz")
    return
  fi

  # Inputs go to real files; tmpfs keeps that cheap.
  local scratch_base=/dev/shm
  [ -d "$scratch_base" ] && [ -w "$scratch_base" ] || scratch_base=${TMPDIR:-/tmp}
  local scratch
  scratch=$(mktemp -d "$scratch_base/qm-fuzz.XXXXXX")
  rm -rf "$work"; mkdir -p "$work"

  local targets=()
  mapfile -t targets < <(grep -v '^$' "$fuzz_out/fuzz-targets.txt" 2>/dev/null)
  local t running=0

  # The filter module under load and through many lifetimes, under Wine, in
  # both builds: the longest jobs, so they start first and the fuzzers share
  # what is left.
  local lives=() bits
  for bits in 64 32; do
    local life_exe="$B/win$bits/bin/qm_lifetime_tests.exe" dll="$B/win$bits/bin/quillmark.ax"
    [ -f "$life_exe" ] && [ -f "$dll" ] || continue
    lives+=("win$bits")
    local wdll
    wdll="Z:$(realpath "$dll" | sed 's|/|\\|g')"
    (
      timeout "${QM_LIFETIME_TIMEOUT:-900}" scripts/wine-run "$life_exe" "$wdll" \
        >"$qm_log_dir/robustness-lifetime-win$bits.log" 2>&1
      echo $? >"$work/lifetime-win$bits.rc"
    ) &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then wait -n; running=$((running - 1)); fi
  done
  echo "== fuzz ${#targets[@]} targets, ${seconds} s each${lives[*]:+; lifetime under Wine meanwhile (${lives[*]})}"
  for t in "${targets[@]}"; do
    mkdir -p "$work/$t/corpus" "$work/$t/artifacts" "$scratch/$t"
    local seeds="tests/fuzz/corpus/$t"
    [ -d "$seeds" ] || seeds=""
    # A per-input limit small enough for an input whose cost grows past its
    # bytes (a claimed size allocated and filled before it was checked took
    # 50 s on a 17 KB file), with room for a busy machine: inputs take
    # milliseconds. The joiner of any AVI layout allocates nothing near 32 MB
    # for the small files the fuzzer makes, so one such claim is caught by
    # its size alone.
    local limits=(-timeout=5)
    [ "$t" = fuzz_any_layout_avi_joiner ] && limits+=(-malloc_limit_mb=32)
    (
      cd "$work/$t" && TMPDIR="$scratch/$t" ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
      UBSAN_OPTIONS=print_stacktrace=1 \
      "$fuzz_out/bin/$t" -max_total_time="$seconds" "${limits[@]}" -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$work/$t/artifacts/" \
        "$work/$t/corpus" ${seeds:+"$root/$seeds"} >"$qm_log_dir/fuzz-$t.log" 2>&1
    ) &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then wait -n; running=$((running - 1)); fi
  done
  wait

  for t in "${targets[@]}"; do
    local execs crashes
    execs=$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "$qm_log_dir/fuzz-$t.log" | tail -1)
    crashes=$(find "$work/$t/artifacts" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
    if [ -z "$execs" ]; then
      # Stopped by a finding before the final stats: count the runs it reported.
      execs=$(sed -n 's/^#\([0-9]*\)[[:space:]].*/\1/p' "$qm_log_dir/fuzz-$t.log" | tail -1)
      [ "$crashes" -eq 0 ] && crashes=1
    fi
    local slowest
    slowest=$(sed -n 's/^stat::slowest_unit_time_sec: *\([0-9]*\).*/\1/p' "$qm_log_dir/fuzz-$t.log" | tail -1)
    rows+=("fuzz ${t#fuzz_}|${execs:-0} executions|$crashes crashes, slowest input ${slowest:-?} s")
    if [ "$crashes" -eq 0 ]; then
      qm_passed=$((qm_passed + 1))
    else
      qm_failed=$((qm_failed + 1)); qm_failed_steps+=("fuzz-$t")
      grep -E 'ERROR|SUMMARY|fuzz: broken|runtime error|Test unit written' "$qm_log_dir/fuzz-$t.log" | head -10 | sed 's/^/   /'
      echo "   (fuzz-$t: log $qm_log_dir/fuzz-$t.log, inputs in $work/$t/artifacts)"
    fi
  done
  rm -rf "$scratch"

  # The hostile AVI files of the corpus, each loaded by `quillmark info` and
  # joined by `quillmark cat` (avi-corpus.py; 35-any-avi-join checks them):
  # the slowest load and the one that took the most memory.
  if [ -x "$B/native/bin/quillmark" ]; then
    local v avi files=()
    for avi in tests/fuzz/corpus/fuzz_any_layout_avi_joiner/*; do
      [ "$(head -c 4 "$avi" | tr -d '\0')" = RIFF ] && files+=("$avi")
    done
    v=$(python3 tests/steps/avi-corpus.py "$B/native/bin/quillmark" "$work/avi-corpus" "${files[@]}" | tail -1)
    [[ "$v" == *'|'* ]] && rows+=("hostile AVI cost (quillmark info)|${v%%|*}|${v#*|}")
  fi

  # The fault-injection tests print one tally line per kind of fault they caused.
  local tests_bin="$B/native/bin/qm_tests"
  if [ -x "$tests_bin" ]; then
    local log="$qm_log_dir/robustness-faults.log"
    "$tests_bin" --gtest_filter='*FaultInjected*' >"$log" 2>&1
    local rc=$?
    local kinds
    kinds=$(sed -n 's/^\[ robust   \] fault \([a-z-]*\) .*/\1/p' "$log" | sort -u)
    local k
    for k in $kinds; do
      local injected wrong
      injected=$(sed -n "s/^\[ robust   \] fault $k injected=\([0-9]*\) .*/\1/p" "$log" | awk '{s+=$1} END {print s+0}')
      wrong=$(sed -n "s/^\[ robust   \] fault $k .*wrong=\([0-9]*\).*/\1/p" "$log" | awk '{s+=$1} END {print s+0}')
      rows+=("fault $k|$injected injected|$wrong wrong bytes")
    done
    if [ -n "$kinds" ]; then
      if [ "$rc" -eq 0 ]; then qm_passed=$((qm_passed + 1)); else
        qm_failed=$((qm_failed + 1)); qm_failed_steps+=("robustness-faults")
        grep -E '^\[  FAILED  \]|Failure' "$log" | head -20 | sed 's/^/   /'
      fi
    fi
  fi

  local build
  for build in "${lives[@]}"; do
    local log="$qm_log_dir/robustness-lifetime-$build.log" rc
    rc=$(cat "$work/lifetime-$build.rc" 2>/dev/null || echo 1)
    local v
    v=$(sed -n 's/^\[ robust   \] graphs concurrent=\([0-9]*\) frames=\([0-9]*\) lost=\([0-9]*\) wrong=\([0-9]*\).*/\1 graphs, \2 frames|\3 frames lost, \4 wrong bytes/p' "$log")
    [ -n "$v" ] && rows+=("concurrent graphs, $build|$v")
    v=$(sed -n 's/^\[ robust   \] flush loops=\([0-9]*\) requests=\([0-9]*\) .*lost=\([0-9]*\) wrong=\([0-9]*\).*/\1 flushes, \2 requests|\3 requests lost, \4 wrong bytes/p' "$log")
    [ -n "$v" ] && rows+=("flushing while reading, $build|$v")
    v=$(sed -n 's/^\[ robust   \] released-with-pending rounds=\([0-9]*\) requests=\([0-9]*\).*/\1 releases, \2 queued|see leaks/p' "$log")
    [ -n "$v" ] && rows+=("released with reads queued, $build|$v")
    v=$(sed -n 's/^\[ robust   \] cycles load-release=\([0-9]*\) failed=\([0-9]*\).*/\1 cycles|\2 failed/p' "$log")
    [ -n "$v" ] && rows+=("load and release, $build|$v")
    v=$(sed -n 's/^\[ robust   \] long-list segments=\([0-9]*\) frames=\([0-9]*\) lost=\([0-9]*\) wrong=\([0-9]*\).*/\1 segments, \2 frames|\3 frames lost, \4 wrong bytes/p' "$log")
    [ -n "$v" ] && rows+=("long segment list, $build|$v")
    v=$(sed -n 's/^\[ robust   \] past-4GiB bytes=\([0-9]*\) frames=\([0-9]*\) lost=\([0-9]*\) wrong=\([0-9]*\).*/\1 bytes, \2 frames|\3 frames lost, \4 wrong bytes/p' "$log")
    [ -n "$v" ] && rows+=("recording past 4 GiB, $build|$v")
    local checks leaked
    checks=$(grep -c '^\[ robust   \] leaks ' "$log")
    leaked=$(grep '^\[ robust   \] leaks ' "$log" | grep -c 'leaked=1')
    [ "$checks" -gt 0 ] && rows+=("leaks (handles, memory, unload), $build|$checks checks|$leaked leaks")
    if [ "$rc" -eq 0 ]; then
      qm_passed=$((qm_passed + 1))
      grep -E "^the runtime's" "$log" | sed "s/^/   $build: /"
    else
      qm_failed=$((qm_failed + 1)); qm_failed_steps+=("robustness-lifetime-$build")
      grep -E '^\[  FAILED  \]|Failure|hung in|^[a-z].*:.*(handles|graph)' "$log" | head -20 | sed 's/^/   /'
      echo "   (lifetime $build: rc $rc, log $log)"
    fi
  done

  # One filter loaded, named and read from four threads under Wine; the
  # core the same way natively under ThreadSanitizer.
  local load_seconds=${QM_CONCURRENT_LOAD_SECONDS:-10}
  for bits in 64 32; do
    local com_exe="$B/win$bits/bin/qm_com_tests.exe" log="$qm_log_dir/robustness-concurrent-load-win$bits.log"
    [ -f "$com_exe" ] || continue
    QM_CONCURRENT_LOAD_SECONDS=$load_seconds timeout 300 scripts/wine-run "$com_exe" \
      --gtest_filter='ConcurrentLoadTest.*' >"$log" 2>&1
    local rc=$? v crashes=0
    grep -qE 'Unhandled (exception|page fault)' "$log" && crashes=1
    v=$(sed -n 's/^concurrent loads: \([0-9]*\) threads, \([0-9.]*\) s, \([0-9]*\) loads, \([0-9]*\) names, \([0-9]*\) reads.*/\1 threads, \2 s, \3+\4+\5 calls/p' "$log")
    rows+=("concurrent loads, names, reads, win$bits|${v:-did not finish}|$crashes crashes")
    if [ "$rc" -eq 0 ] && [ -n "$v" ]; then qm_passed=$((qm_passed + 1)); else
      qm_failed=$((qm_failed + 1)); qm_failed_steps+=("robustness-concurrent-load-win$bits")
      grep -E '^\[  FAILED  \]|Failure|Unhandled' "$log" | head -10 | sed 's/^/   /'
    fi
  done
  local tsan_bin="$B/native-tsan/bin/qm_tests"
  if [ -x "$tsan_bin" ]; then
    local log="$qm_log_dir/robustness-concurrent-core-tsan.log"
    QM_CONCURRENT_CORE_SCRIPTS=${QM_CONCURRENT_CORE_SCRIPTS:-400} TSAN_OPTIONS=halt_on_error=1 \
      "$tsan_bin" --gtest_filter='ConcurrentCoreTest.*' >"$log" 2>&1
    local rc=$? scripts races
    scripts=$(sed -n 's/^\[ robust   \] concurrent-core scripts=\([0-9]*\).*/\1/p' "$log")
    races=$(grep -c 'WARNING: ThreadSanitizer' "$log")
    rows+=("concurrent core scripts, native TSan|${scripts:-0} scripts of 4 threads|$races races")
    if [ "$rc" -eq 0 ] && [ -n "$scripts" ]; then qm_passed=$((qm_passed + 1)); else
      qm_failed=$((qm_failed + 1)); qm_failed_steps+=("robustness-concurrent-core-tsan")
      grep -E '^\[  FAILED  \]|Failure|ThreadSanitizer' "$log" | head -10 | sed 's/^/   /'
    fi
  fi
  # The table is printed by 95-robustness-table with the rows other steps
  # leave; this step's come first.
  mkdir -p "$B/robustness-rows"
  printf '%s\n' "${rows[@]}" >"$B/robustness-rows/00-robustness.rows"
}

qm_rb_main
unset -f qm_rb_main
