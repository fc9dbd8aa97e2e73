# One line per fuzz target: qm_fuzz_target(<name> <sources relative to tests/fuzz>).
qm_fuzz_target(fuzz_detect_subtype DetectSubtypeFuzz.cpp)
qm_fuzz_target(fuzz_mpeg_joiner MpegJoinerFuzz.cpp)
qm_fuzz_target(fuzz_read_segment_list ReadSegmentListFuzz.cpp)
qm_fuzz_target(fuzz_avi_joiner AviJoinerFuzz.cpp)
qm_fuzz_target(fuzz_segment_source SegmentSourceFuzz.cpp)
qm_fuzz_target(fuzz_concurrent_load ConcurrentLoadFuzz.cpp)
qm_fuzz_target(fuzz_any_layout_avi_joiner AnyLayoutAviJoinerFuzz.cpp)
qm_fuzz_target(fuzz_stream_facts StreamFactsFuzz.cpp)
