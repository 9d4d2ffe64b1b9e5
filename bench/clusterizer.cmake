# The clusterizer benchmark: matrix building and agglomerative clustering
# against SciPy (bench/clusterizer_peer.py), n-gram extraction against a bare
# loop. Not a Google Benchmark program: its peer runs in another process.
if(TARGET clusterizer)
  add_executable(clusterizer_bench ${CMAKE_CURRENT_SOURCE_DIR}/clusterizer_bench.cc)
  target_link_libraries(clusterizer_bench PRIVATE clusterizer)
  target_include_directories(clusterizer_bench PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(clusterizer_bench PRIVATE
    VOSTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VOSTREL_BINARY_DIR="${PROJECT_BINARY_DIR}")
endif()

# The brick builder benchmark (clustertools).
if(TARGET clustertools)
  add_executable(clustertools_bench ${CMAKE_CURRENT_SOURCE_DIR}/clustertools_bench.cc)
  target_link_libraries(clustertools_bench PRIVATE clustertools)
  target_include_directories(clustertools_bench PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(clustertools_bench PRIVATE
    VOSTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VOSTREL_BINARY_DIR="${PROJECT_BINARY_DIR}")
endif()
