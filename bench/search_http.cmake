# The search over several index folders in process and over HTTP, against
# the peer engines (search_http.sh).
add_executable(search_http_bench ${CMAKE_CURRENT_SOURCE_DIR}/search_http_bench.cc)
target_link_libraries(search_http_bench PRIVATE query collection index_test_support Threads::Threads)
target_include_directories(search_http_bench PRIVATE ${PROJECT_SOURCE_DIR})
