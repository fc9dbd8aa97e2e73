# The benchmarks still build and run: one short round of each through
# scripts/bench, which fails when a benchmark did not run or gave no figure.
# Their ratios mean little after so short a round and are not judged here.

qm_step_needs native || return 0

qm_bench_smoke() {
  local out="$qm_log_dir/bench-smoke.out"
  QM_BENCH_QUICK=1 QM_BENCH_BUILT=1 bash scripts/bench >"$out" 2>&1 || { tail -20 "$out"; return 1; }
  # A row of each program, with a value and a verdict.
  local label
  for label in "MPEG joiner sequential 64 KiB" "AVI joiner sequential 1024 KiB" "random 4 KiB reads, 1000 segments" \
    "Locate, 1000 segments" "AVI Build, 1000 segments" "AVI joiner peak heap, 1000 segments" \
    "engine, 4 queued reads of 256 KiB" "quillmark cat, 12 DV AVI segments" "quillmark list, 10,000 files" "IAsyncReader, 4 queued samples" \
    "IAsyncReader, SyncRead" "Load to first decoded frame, 3 segments" "Load to first decoded frame, 1000 segments"; do
    grep -E "^$label.* [0-9]+\.[0-9]+ +(>=|<=|-) .*(pass|MISS|-)$" "$out" >/dev/null ||
      { echo "no row for: $label"; return 1; }
  done
  grep -E '^[0-9]+ ratios' "$out"
}

QM_SHOW_LINES=1 run_check bench-smoke qm_bench_smoke
