# asyncreader/: the folder's files, one line each, sorted by name.
list(APPEND QM_COM_SOURCES asyncreader/AsyncReaderFilter.cpp)
list(APPEND QM_COM_SOURCES asyncreader/BufferAllocator.cpp)
list(APPEND QM_COM_SOURCES asyncreader/MediaSampleImpl.cpp)
list(APPEND QM_COM_SOURCES asyncreader/ReaderOutputPin.cpp)
list(APPEND QM_COM_SOURCES asyncreader/Semaphore.cpp)
list(APPEND QM_COM_SOURCES asyncreader/VirtualMemoryAllocator.cpp)
list(APPEND QM_COM_SOURCES asyncreader/VirtualMemoryBlock.cpp)
