# The HTML result page against the search that fills it (html_page_bench.cc).
add_executable(html_page_bench ${CMAKE_CURRENT_SOURCE_DIR}/html_page_bench.cc)
target_link_libraries(html_page_bench PRIVATE query views reports collection)
