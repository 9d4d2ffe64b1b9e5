# Request parameter decoding against memcpy (Google Benchmark).
add_executable(params_bench ${CMAKE_CURRENT_SOURCE_DIR}/params_bench.cc)
target_link_libraries(params_bench PRIVATE server benchmark::benchmark)
