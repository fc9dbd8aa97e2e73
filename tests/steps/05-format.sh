# Every C and C++ file is in the house style (.clang-format), sourced by scripts/test.
run_check format bash scripts/check-format
