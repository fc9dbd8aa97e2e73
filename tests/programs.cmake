# Extra test programs, each with what it links.
if(NOT WIN32)
  add_executable(qm_make_dv_recording ${CMAKE_CURRENT_SOURCE_DIR}/programs/MakeDvRecording.cpp)
  target_link_libraries(qm_make_dv_recording PRIVATE qm_fixtures)
endif()
add_executable(qm_mpeg_join_check ${CMAKE_CURRENT_SOURCE_DIR}/programs/MpegJoinCheck.cpp)
target_link_libraries(qm_mpeg_join_check PRIVATE qm_fixtures)
if(NOT WIN32)
  add_executable(qm_avi_join ${CMAKE_CURRENT_SOURCE_DIR}/programs/AviJoin.cpp)
  target_link_libraries(qm_avi_join PRIVATE qm_core)
endif()
# Graph-driving helpers of end-to-end tests under Wine, and the check that a
# real parser pulls from the reader pin (Windows only).
if(WIN32)
  add_library(qm_graph_support STATIC
    ${CMAKE_CURRENT_SOURCE_DIR}/com/graph/StreamGrabber.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/com/graph/DecodingGraph.cpp)
  target_include_directories(qm_graph_support PUBLIC ${QM_ROOT})
  target_link_libraries(qm_graph_support PUBLIC qm_graph_parts qm_com strmiids uuid ole32 oleaut32)
  add_executable(qm_reader_graph_check ${CMAKE_CURRENT_SOURCE_DIR}/programs/ReaderGraphCheck.cpp)
  target_link_libraries(qm_reader_graph_check PRIVATE qm_graph_support qm_com qm_core)
endif()
# The filter module under load and through many lifetimes (Windows only).
if(WIN32)
  add_executable(qm_lifetime_tests ${CMAKE_CURRENT_SOURCE_DIR}/lifetime/LifetimeTest.cpp ${CMAKE_CURRENT_SOURCE_DIR}/lifetime/LoadedModule.cpp ${CMAKE_CURRENT_SOURCE_DIR}/lifetime/ProcessCounts.cpp ${CMAKE_CURRENT_SOURCE_DIR}/lifetime/PullingGraph.cpp ${CMAKE_CURRENT_SOURCE_DIR}/lifetime/TestRecordings.cpp ${CMAKE_CURRENT_SOURCE_DIR}/com/support/TestFilter.cpp)
  target_link_libraries(qm_lifetime_tests PRIVATE qm_com qm_fixtures qm_core_testable ${QM_GTEST} strmiids uuid ole32 oleaut32)
endif()
# The module tests load quillmark.ax from beside qm_com_tests.
if(WIN32 AND TARGET qm_com_tests AND TARGET quillmark_ax)
  add_dependencies(qm_com_tests quillmark_ax)
endif()
# Tests against the registered module, run by tests/steps/60-filter.sh in a
# Wine prefix of their own (Windows only).
if(WIN32)
  add_executable(qm_filter_tests ${CMAKE_CURRENT_SOURCE_DIR}/filter/FilterTestMain.cpp ${CMAKE_CURRENT_SOURCE_DIR}/filter/FilterTestEnvironment.cpp ${CMAKE_CURRENT_SOURCE_DIR}/filter/RegistrationTest.cpp ${CMAKE_CURRENT_SOURCE_DIR}/filter/PlaybackTest.cpp ${CMAKE_CURRENT_SOURCE_DIR}/filter/MapperFallbackTest.cpp)
  target_link_libraries(qm_filter_tests PRIVATE qm_player_parts qm_graph_support qm_com qm_core ${QM_GTEST} strmiids uuid ole32 oleaut32)
  add_dependencies(qm_filter_tests quillmark_ax quillmark-player)
endif()
# Reads a product's version resource back (Windows only), for tests/steps/70-package.sh.
if(WIN32)
  add_executable(qm_version_info ${CMAKE_CURRENT_SOURCE_DIR}/programs/VersionInfoCheck.cpp)
  target_link_libraries(qm_version_info PRIVATE version)
endif()
# Random reads of a file from many threads at once against a reference copy.
if(NOT WIN32)
  add_executable(qm_parallel_read_check ${CMAKE_CURRENT_SOURCE_DIR}/programs/ParallelReadCheck.cpp)
  target_link_libraries(qm_parallel_read_check PRIVATE Threads::Threads)
endif()
# Media Foundation: the byte stream handler through the system's resolver and
# our byte stream directly, run by tests/steps/65-media-foundation.sh after
# regsvr32 in a Wine prefix of their own (Windows only).
if(WIN32)
  add_executable(qm_mf_tests ${CMAKE_CURRENT_SOURCE_DIR}/mediafoundation/MfTestMain.cpp ${CMAKE_CURRENT_SOURCE_DIR}/mediafoundation/MfTestSupport.cpp ${CMAKE_CURRENT_SOURCE_DIR}/mediafoundation/ResolverPlaybackTest.cpp ${CMAKE_CURRENT_SOURCE_DIR}/mediafoundation/JoinedByteStreamTest.cpp ${CMAKE_CURRENT_SOURCE_DIR}/mediafoundation/FileUrlTest.cpp ${CMAKE_CURRENT_SOURCE_DIR}/mediafoundation/FollowedByteStreamTest.cpp ${CMAKE_CURRENT_SOURCE_DIR}/mediafoundation/FollowedResolverTest.cpp ${CMAKE_CURRENT_SOURCE_DIR}/support/StreamBytes.cpp ${CMAKE_CURRENT_SOURCE_DIR}/support/TempFolder.cpp)
  target_link_libraries(qm_mf_tests PRIVATE qm_mf_reading qm_com qm_core ${QM_GTEST})
  add_dependencies(qm_mf_tests quillmark_ax)
endif()
# The filter's info interface over a load, as JSON (Windows only).
if(WIN32)
  add_executable(qm_source_info ${CMAKE_CURRENT_SOURCE_DIR}/programs/SourceInfoCheck.cpp ${QM_ROOT}/tools/JsonReport.cpp ${QM_ROOT}/tools/Utf8Text.cpp)
  target_include_directories(qm_source_info PRIVATE ${QM_ROOT})
  target_link_libraries(qm_source_info PRIVATE qm_com qm_core strmiids uuid ole32 oleaut32 shell32)
endif()
# A growing recording copied through the pin's IAsyncReader (Windows only).
if(WIN32)
  add_executable(qm_follow_pin ${CMAKE_CURRENT_SOURCE_DIR}/programs/FollowPinCheck.cpp)
  target_include_directories(qm_follow_pin PRIVATE ${QM_ROOT})
  target_link_libraries(qm_follow_pin PRIVATE qm_com qm_core strmiids uuid ole32 oleaut32 shell32)
endif()
# Holds a file open from another process, as a capture program does (Windows only).
if(WIN32)
  add_executable(qm_hold_file ${CMAKE_CURRENT_SOURCE_DIR}/programs/HoldFile.cpp)
  target_include_directories(qm_hold_file PRIVATE ${QM_ROOT})
endif()
# The filter's property page in a property frame, photographed (Windows only).
if(WIN32)
  add_executable(qm_property_page ${CMAKE_CURRENT_SOURCE_DIR}/programs/PropertyPageShot.cpp)
  target_include_directories(qm_property_page PRIVATE ${QM_ROOT})
  target_link_libraries(qm_property_page PRIVATE qm_com qm_core uuid ole32 oleaut32 gdi32 user32 shell32)
endif()
