# The quillmark tool's files, relative to tools/.
list(APPEND QM_TOOL_SOURCES QuillmarkMain.cpp)
list(APPEND QM_TOOL_SOURCES InfoCommand.cpp)
list(APPEND QM_TOOL_SOURCES CatCommand.cpp)
list(APPEND QM_TOOL_SOURCES Recording.cpp)
list(APPEND QM_TOOL_SOURCES OutputFile.cpp)
list(APPEND QM_TOOL_SOURCES ProgressBar.cpp)
include(${CMAKE_CURRENT_LIST_DIR}/player/player.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/graph/graph.cmake)
