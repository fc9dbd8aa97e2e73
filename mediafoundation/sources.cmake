# mediafoundation/: the folder's files, one line each, sorted by name.
list(APPEND QM_COM_SOURCES mediafoundation/ByteStreamReadTask.cpp)
list(APPEND QM_COM_SOURCES mediafoundation/ContainerHint.cpp)
list(APPEND QM_COM_SOURCES mediafoundation/FileUrl.cpp)
list(APPEND QM_COM_SOURCES mediafoundation/JoinedByteStream.cpp)
list(APPEND QM_COM_SOURCES mediafoundation/MediaSourceCreation.cpp)
list(APPEND QM_COM_SOURCES mediafoundation/MfPlatform.cpp)
list(APPEND QM_COM_SOURCES mediafoundation/SegmentByteStreamHandler.cpp)
