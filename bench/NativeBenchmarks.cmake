# The joiners' benchmarks: native only (Google Benchmark, POSIX files).
if(NOT WIN32)
  find_package(benchmark REQUIRED)
  add_library(qm_bench_support STATIC
    ${CMAKE_CURRENT_SOURCE_DIR}/BenchFiles.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/PlainFile.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/RatioReport.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/RatioRow.cpp
    ${QM_ROOT}/tests/fixtures/FileWriter.cpp
    ${QM_ROOT}/tests/fixtures/DvFrameSource.cpp
    ${QM_ROOT}/tests/fixtures/DvAviWriter.cpp
    ${QM_ROOT}/tests/support/TempFolder.cpp)
  # The product's core, without the test builds' fault hooks.
  target_link_libraries(qm_bench_support PUBLIC qm_core benchmark::benchmark)
  add_executable(qm_bench_sequential ${CMAKE_CURRENT_SOURCE_DIR}/SequentialReadBench.cpp)
  target_link_libraries(qm_bench_sequential PRIVATE qm_bench_support)
endif()
if(NOT WIN32)
  add_executable(qm_bench_random ${CMAKE_CURRENT_SOURCE_DIR}/RandomReadBench.cpp)
  target_link_libraries(qm_bench_random PRIVATE qm_bench_support)
endif()
if(NOT WIN32)
  add_executable(qm_bench_avi_build ${CMAKE_CURRENT_SOURCE_DIR}/AviBuildBench.cpp ${CMAKE_CURRENT_SOURCE_DIR}/HeapCounter.cpp)
  target_link_libraries(qm_bench_avi_build PRIVATE qm_bench_support)
endif()
if(NOT WIN32)
  add_executable(qm_bench_mount ${CMAKE_CURRENT_SOURCE_DIR}/MountReadBench.cpp)
  target_link_libraries(qm_bench_mount PRIVATE qm_bench_support)
  add_executable(qm_read_limit ${CMAKE_CURRENT_SOURCE_DIR}/ReadLimit.cpp)
endif()
# A pass-through file system with the latency of a file server, for the load
# benchmarks (libfuse3).
if(NOT WIN32)
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(QM_BENCH_FUSE3 QUIET IMPORTED_TARGET fuse3)
  endif()
  if(QM_BENCH_FUSE3_FOUND)
    add_executable(qm_delay_fs ${CMAKE_CURRENT_SOURCE_DIR}/DelayFilesystem.cpp)
    target_link_libraries(qm_delay_fs PRIVATE PkgConfig::QM_BENCH_FUSE3)
  endif()
endif()
