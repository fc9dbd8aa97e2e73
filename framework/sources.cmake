# framework/: append one line per file with `>>` (other work edits this list too).
list(APPEND QM_POSIX_SOURCES framework/CriticalSectionPosix.cpp)
list(APPEND QM_WIN32_SOURCES framework/CriticalSectionWin32.cpp)
list(APPEND QM_COM_SOURCES framework/ComObjectBase.cpp)
list(APPEND QM_COM_SOURCES framework/MediaTypeValue.cpp)
