# bench/: benchmark programs (Google Benchmark), native only; append with `>>`.
if(NOT WIN32)
  find_package(benchmark REQUIRED)
  add_executable(qm_bench_engine ${CMAKE_CURRENT_SOURCE_DIR}/EngineThroughputBench.cpp)
  target_link_libraries(qm_bench_engine PRIVATE qm_core benchmark::benchmark)
endif()
include(${CMAKE_CURRENT_SOURCE_DIR}/NativeBenchmarks.cmake)
include(${CMAKE_CURRENT_SOURCE_DIR}/WindowsBenchmarks.cmake)
if(NOT WIN32)
  add_executable(qm_bench_any_avi_build ${CMAKE_CURRENT_SOURCE_DIR}/AnyAviBuildBench.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/HeapCounter.cpp ${QM_ROOT}/tests/fixtures/AnyAviWriter.cpp)
  target_link_libraries(qm_bench_any_avi_build PRIVATE qm_bench_support)
endif()
