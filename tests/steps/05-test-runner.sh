# The test command's runner (scripts/test-lib.sh), sourced by scripts/test:
# steps of its own in a scratch build run side by side; their output comes
# whole and in their order although the first ends last, a step that waits
# for another starts after it has ended, the tally adds up, one check runs
# alone after its fixtures, and a step whose configuration is not built is
# skipped saying so.

qm_tr_check() {
  local d="$B/test-runner"
  rm -rf "$d"; mkdir -p "$d/steps" "$d/build"
  # slow: ends last; fast: ends at once; later: waits for slow; parts: a
  # fixture, two checks and a failing one; unbuilt: needs a configuration.
  cat >"$d/steps/slow.sh" <<'STEP'
run_check slow-one bash -c 'sleep 2; date +%s%N >"$0"' "$B/slow.end"
STEP
  cat >"$d/steps/fast.sh" <<'STEP'
run_check fast-one true
STEP
  cat >"$d/steps/later.sh" <<'STEP'
# qm-step: after slow
run_check later-one bash -c 'date +%s%N >"$0"' "$B/later.start"
STEP
  cat >"$d/steps/parts.sh" <<'STEP'
qm_step_fixtures 'parts-make'
run_check parts-make bash -c 'echo made >"$0"' "$B/parts.made"
run_check parts-other true
run_check parts-uses test -f "$B/parts.made"
run_check parts-fails false
STEP
  cat >"$d/steps/unbuilt.sh" <<'STEP'
qm_step_needs no-such-config || return 0
run_check unbuilt-one true
STEP
  # run UNIT...: the runner over those units, two at once, in the scratch build.
  run() {
    QM_BUILD_ROOT="$d/build" QM_TEST_JOBS=2 bash -c '
      root=$1; shift; cd "$root"; B=$QM_BUILD_ROOT
      . scripts/test-lib.sh
      qm_units=("$@"); qm_run_units; qm_tally_line' runner "$root" "$@"
  }
  local out
  out=$(run "step:$d/steps/slow.sh" "step:$d/steps/fast.sh" "step:$d/steps/later.sh" "step:$d/steps/parts.sh" \
    "step:$d/steps/unbuilt.sh")
  local order
  order=$(grep -E '^== ' <<<"$out" | tr '\n' '|')
  [ "$order" = "== slow-one|== fast-one|== later-one|== parts-make|== parts-other|== parts-uses|== parts-fails|== unbuilt: skipped, no-such-config is not built (bash scripts/build no-such-config)|" ] ||
    { echo "output not in the steps' order:"; echo "$out"; return 1; }
  [ "$(cat "$d/build/later.start")" -ge "$(cat "$d/build/slow.end")" ] || { echo "later started before slow ended"; return 1; }
  [ "$(tail -1 <<<"$out")" = "6 passed, 1 failed" ] && grep -qx 'failed steps: parts-fails' <<<"$out" ||
    { echo "tally:"; tail -3 <<<"$out"; return 1; }
  # One check alone: its fixture runs first, not counted; the other checks do not run.
  rm -f "$d/build/parts.made"
  out=$(run "step:$d/steps/parts.sh:parts-uses")
  [ "$(grep -E '^== ' <<<"$out" | tr '\n' '|')" = "== parts-uses|" ] && [ "$(tail -1 <<<"$out")" = "1 passed, 0 failed" ] ||
    { echo "parts:parts-uses:"; echo "$out"; return 1; }
  out=$(run "step:$d/steps/parts.sh:no-such-check")
  grep -q 'has no check no-such-check' <<<"$out" && [ "$(tail -1 <<<"$out")" = "0 passed, 1 failed" ] ||
    { echo "parts:no-such-check:"; echo "$out"; return 1; }
  rm -rf "$d"
  echo "output in order though the first ended last, 'after' waited, tally 6/1, one check after its fixture, unbuilt skipped"
}

run_check test-runner qm_tr_check
unset -f qm_tr_check run
