# A call that points up the layers fails the link (scripts/check-layer-link
# builds a scratch copy with one), sourced by scripts/test.
run_check layer-link bash scripts/check-layer-link
