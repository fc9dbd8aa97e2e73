# quillmark-player: the sample player of the demo (Windows only).
if(WIN32)
  add_executable(quillmark-player
    ${CMAKE_CURRENT_LIST_DIR}/PlayerMain.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GraphPlayback.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FrameGrabber.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ExtensionSource.cpp)
  target_link_libraries(quillmark-player PRIVATE qm_graph_parts qm_com qm_core strmiids uuid ole32 oleaut32 shell32)
endif()
