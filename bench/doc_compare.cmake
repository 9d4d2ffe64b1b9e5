# Document comparison: NormalizeDocText and SetDocFeatSpan on a 1 MB and a
# 10 MB document (10^4 and 10^5 spans) against a bare copy of the text.
find_package(benchmark REQUIRED)
add_executable(doc_compare_bench ${CMAKE_CURRENT_SOURCE_DIR}/doc_compare_bench.cc)
target_link_libraries(doc_compare_bench PRIVATE analytics index_test_support benchmark::benchmark)
target_include_directories(doc_compare_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(doc_compare_bench PRIVATE VOSTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
