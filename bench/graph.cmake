# The feature graph against SciPy's sparse product (bench/graph_peer.py) and
# a bare reader walk, its peak memory, and the sources-by-rubric table
# against a bare walk of the feature lists (graph_bench.cc).
if(TARGET analytics)
  add_executable(graph_bench ${CMAKE_CURRENT_SOURCE_DIR}/graph_bench.cc)
  target_link_libraries(graph_bench PRIVATE analytics index_test_support)
  target_include_directories(graph_bench PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(graph_bench PRIVATE VOSTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
