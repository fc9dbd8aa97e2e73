# framework/: the folder's files, one line each, sorted by name.
list(APPEND QM_COM_SOURCES framework/AnsiText.cpp)
list(APPEND QM_COM_SOURCES framework/ComObjectBase.cpp)
list(APPEND QM_COM_SOURCES framework/FilterBase.cpp)
list(APPEND QM_COM_SOURCES framework/MediaTypeEnumerator.cpp)
list(APPEND QM_COM_SOURCES framework/MediaTypeValue.cpp)
list(APPEND QM_COM_SOURCES framework/PinBase.cpp)
list(APPEND QM_COM_SOURCES framework/PinEnumerator.cpp)
list(APPEND QM_COM_SOURCES framework/WideText.cpp)
