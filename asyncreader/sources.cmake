# asyncreader/: append one line per file with `>>` (other work edits this list too).
list(APPEND QM_COM_SOURCES asyncreader/Semaphore.cpp)
list(APPEND QM_COM_SOURCES asyncreader/VirtualMemoryBlock.cpp)
list(APPEND QM_COM_SOURCES asyncreader/MediaSampleImpl.cpp)
list(APPEND QM_COM_SOURCES asyncreader/BufferAllocator.cpp)
list(APPEND QM_COM_SOURCES asyncreader/VirtualMemoryAllocator.cpp)
list(APPEND QM_PORTABLE_SOURCES asyncreader/AsyncRequest.cpp)
list(APPEND QM_PORTABLE_SOURCES asyncreader/AsyncIoEngine.cpp)
