list(APPEND QM_PORTABLE_SOURCES platform/FaultInjection.cpp)
list(APPEND QM_POSIX_SOURCES platform/ReadOnlyFilePosix.cpp)
list(APPEND QM_WIN32_SOURCES platform/ReadOnlyFileWin32.cpp)
list(APPEND QM_PORTABLE_SOURCES platform/BufferedFile.cpp)
