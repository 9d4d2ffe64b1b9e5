# The document views: cleaning and highlighting throughput against memcpy,
# snippet time against reading the stored text, completion against the
# feature finder's mask search alone.
find_package(benchmark REQUIRED)
add_executable(views_bench ${CMAKE_CURRENT_SOURCE_DIR}/views_bench.cc)
target_link_libraries(views_bench PRIVATE views index_test_support benchmark::benchmark)
target_include_directories(views_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(views_bench PRIVATE VOSTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
