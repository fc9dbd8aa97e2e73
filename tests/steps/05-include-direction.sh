# Every include points down the layers (the order is in scripts/check-includes),
# sourced by scripts/test.
run_check include-direction bash scripts/check-includes
