# source/: the folder's files, one line each, sorted by name.
list(APPEND QM_COM_SOURCES source/SegmentListLoadGuid.cpp)
list(APPEND QM_COM_SOURCES source/SegmentSourceFilter.cpp)
list(APPEND QM_COM_SOURCES source/SegmentSourceFilterInfo.cpp)
list(APPEND QM_COM_SOURCES source/SegmentSourcePropertyPage.cpp)
list(APPEND QM_COM_SOURCES source/WideSegmentPaths.cpp)
