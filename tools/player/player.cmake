# qm_player_parts: the player's graph playback, its source lookup by
# extension and its frame grabber, shared by the player and the filter tests
# (Windows only).
if(WIN32)
  add_library(qm_player_parts STATIC
    ${CMAKE_CURRENT_LIST_DIR}/ExtensionSource.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FrameGrabber.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GraphPlayback.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PlayerOutput.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PropertyFrame.cpp)
  target_include_directories(qm_player_parts PUBLIC ${QM_ROOT})
  target_link_libraries(qm_player_parts PUBLIC qm_graph_parts qm_com strmiids uuid ole32 oleaut32)
endif()
# quillmark-player: the sample player of the demo (Windows only).
if(WIN32)
  add_executable(quillmark-player ${CMAKE_CURRENT_LIST_DIR}/PlayerMain.cpp)
  target_link_libraries(quillmark-player PRIVATE qm_player_parts qm_com qm_core strmiids uuid ole32 oleaut32 shell32)
endif()
if(WIN32)
  qm_add_version_resource(quillmark-player "Quillmark player: checks an installation by playing a list" "quillmark-player.exe")
endif()
