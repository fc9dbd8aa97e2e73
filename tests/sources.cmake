# tests: append one line per file with `>>` (other work edits this list too).
list(APPEND QM_PORTABLE_TESTS support/TempFolderTest.cpp)
list(APPEND QM_PORTABLE_TESTS joiners/SegmentFileTest.cpp)
list(APPEND QM_PORTABLE_TESTS platform/FaultInjectionTest.cpp)
list(APPEND QM_PORTABLE_TESTS joiners/MpegSegmentJoinerTest.cpp)
list(APPEND QM_PORTABLE_TESTS source/PathPartsTest.cpp)
list(APPEND QM_PORTABLE_TESTS source/ReadSegmentListTest.cpp)
