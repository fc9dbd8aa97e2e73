# The filter against the runtime's own file source, under Wine: Windows only.
if(WIN32)
  add_executable(qm_bench_windows
    ${CMAKE_CURRENT_SOURCE_DIR}/RatioRow.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/windows/FirstFrameGraph.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/windows/ReaderPull.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/windows/ServerModule.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/windows/WindowsBenchMain.cpp)
  target_include_directories(qm_bench_windows PRIVATE ${QM_ROOT})
  target_link_libraries(qm_bench_windows PRIVATE qm_graph_parts qm_com qm_core strmiids uuid ole32 oleaut32)
endif()
# Our Media Foundation byte stream against the runtime's file byte stream, under Wine.
if(WIN32)
  add_executable(qm_bench_mf ${CMAKE_CURRENT_SOURCE_DIR}/RatioRow.cpp ${CMAKE_CURRENT_SOURCE_DIR}/windows/MfByteStreamBenchMain.cpp)
  target_include_directories(qm_bench_mf PRIVATE ${QM_ROOT})
  target_link_libraries(qm_bench_mf PRIVATE qm_mf_reading qm_com qm_core)
endif()
# The runtime's own cost of a load's opens (opens, reads and closes in
# parallel, nothing of ours): the baseline a load under Wine is held to.
if(WIN32)
  add_executable(qm_open_loop ${CMAKE_CURRENT_SOURCE_DIR}/windows/OpenLoopMain.cpp)
  target_compile_options(qm_open_loop PRIVATE -municode)
  target_link_options(qm_open_loop PRIVATE -municode)
endif()
