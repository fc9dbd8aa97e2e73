# source/: append one line per file with `>>` (other work edits this list too).
list(APPEND QM_PORTABLE_SOURCES source/MediaSubtypes.cpp)
list(APPEND QM_PORTABLE_SOURCES source/ProbeFile.cpp)
list(APPEND QM_PORTABLE_SOURCES source/StreamTypeDetection.cpp)
list(APPEND QM_PORTABLE_SOURCES source/JoinedStream.cpp)
list(APPEND QM_PORTABLE_SOURCES source/PathParts.cpp)
list(APPEND QM_PORTABLE_SOURCES source/ReadSegmentList.cpp)
list(APPEND QM_COM_SOURCES source/AnsiText.cpp)
list(APPEND QM_PORTABLE_SOURCES source/SegmentSourceCore.cpp)
