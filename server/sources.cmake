# server/: append one line per file with `>>` (other work edits this list too).
list(APPEND QM_COM_SOURCES server/RegistryKey.cpp)
list(APPEND QM_COM_SOURCES server/DeleteKeyTree.cpp)
list(APPEND QM_COM_SOURCES server/GuidText.cpp)
