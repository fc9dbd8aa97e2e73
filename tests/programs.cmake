# Extra test programs: append with `>>` (other work edits this list too).
if(NOT WIN32)
  add_executable(qm_make_dv_recording ${CMAKE_CURRENT_SOURCE_DIR}/programs/MakeDvRecording.cpp)
  target_link_libraries(qm_make_dv_recording PRIVATE qm_fixtures)
endif()
add_executable(qm_mpeg_join_check ${CMAKE_CURRENT_SOURCE_DIR}/programs/MpegJoinCheck.cpp)
target_link_libraries(qm_mpeg_join_check PRIVATE qm_fixtures)
