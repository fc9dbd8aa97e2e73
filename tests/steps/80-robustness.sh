# Robustness, sourced by scripts/test: fuzzes every target for a bounded time
# (QM_FUZZ_SECONDS each) while the load and lifetime tests run under Wine,
# QM_FUZZ_JOBS of these at once; reruns the fault-injection tests for their
# tallies and prints what was tried and what held. Rows whose tests do not
# exist yet are left out.

qm_rb_main() {
  local seconds=${QM_FUZZ_SECONDS:-30} jobs=${QM_FUZZ_JOBS:-2}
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
    (
      cd "$work/$t" && TMPDIR="$scratch/$t" ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
      UBSAN_OPTIONS=print_stacktrace=1 \
      "$fuzz_out/bin/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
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
    rows+=("fuzz ${t#fuzz_}|${execs:-0} executions|$crashes crashes")
    if [ "$crashes" -eq 0 ]; then
      qm_passed=$((qm_passed + 1))
    else
      qm_failed=$((qm_failed + 1)); qm_failed_steps+=("fuzz-$t")
      grep -E 'ERROR|SUMMARY|fuzz: broken|runtime error|Test unit written' "$qm_log_dir/fuzz-$t.log" | head -10 | sed 's/^/   /'
      echo "   (fuzz-$t: log $qm_log_dir/fuzz-$t.log, inputs in $work/$t/artifacts)"
    fi
  done
  rm -rf "$scratch"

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

  # Rows that earlier steps left ("what|tried|held" a line).
  local rows_file
  for rows_file in "$B"/robustness-rows/*.rows; do
    [ -f "$rows_file" ] && mapfile -t -O "${#rows[@]}" rows <"$rows_file"
  done

  echo "== robustness"
  local row
  for row in "${rows[@]}"; do
    IFS='|' read -r what tried held <<<"$row"
    printf '   %-39s %34s   %s\n' "$what" "$tried" "$held"
  done
}

qm_rb_main
unset -f qm_rb_main
