# One line per fuzz target: qm_fuzz_target(<name> <sources relative to tests/fuzz>).
