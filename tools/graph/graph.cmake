# qm_graph_parts: the graph-building pieces shared by the player, the Windows
# benchmark and the end-to-end tests (Windows only).
if(WIN32)
  add_library(qm_graph_parts STATIC ${CMAKE_CURRENT_LIST_DIR}/GraphParts.cpp)
  target_include_directories(qm_graph_parts PUBLIC ${QM_ROOT})
  target_link_libraries(qm_graph_parts PUBLIC strmiids uuid ole32)
endif()
