# The top-N filter against std::partial_sort and std::priority_queue on the
# same million ranks (plain program, median of runs, ratios printed).
add_executable(top_n_bench ${CMAKE_CURRENT_SOURCE_DIR}/top_n_bench.cc)
target_link_libraries(top_n_bench PRIVATE query)
target_include_directories(top_n_bench PRIVATE ${PROJECT_SOURCE_DIR})
