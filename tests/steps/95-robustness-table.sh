# The robustness table, sourced by scripts/test: what 80-robustness tried
# and what held (its rows first), then the rows the other steps left (cat
# output, truncated segments, load reasons, the mount, the tool's lists).
# qm-step: after 35-cat-output 37-avi-truncated 40-tool-cli 65-load-reasons 70-mount 80-robustness

qm_rt_main() {
  local rows=() rows_file row what tried held
  for rows_file in "$B"/robustness-rows/*.rows; do
    [ -f "$rows_file" ] || continue
    while IFS= read -r row; do [ -n "$row" ] && rows+=("$row"); done <"$rows_file"
  done
  echo "== robustness"
  for row in "${rows[@]}"; do
    IFS='|' read -r what tried held <<<"$row"
    printf '   %-39s %34s   %s\n' "$what" "$tried" "$held"
  done
}

qm_rt_main
unset -f qm_rt_main
