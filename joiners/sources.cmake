# joiners/: append one line per file with `>>` (other work edits this list too).
list(APPEND QM_PORTABLE_SOURCES joiners/SegmentFile.cpp)
list(APPEND QM_PORTABLE_SOURCES joiners/SegmentJoiner.cpp)
list(APPEND QM_PORTABLE_SOURCES joiners/MpegSegmentJoiner.cpp)
list(APPEND QM_PORTABLE_SOURCES joiners/JoinerFaults.cpp)
list(APPEND QM_PORTABLE_SOURCES joiners/AviSegmentJoiner.cpp)
