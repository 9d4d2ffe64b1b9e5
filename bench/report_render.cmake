# Report rendering: the fragment blocks and groups of a report written in
# XML, JSON and HTML against a bare append of the same bytes
# (report_render_bench.cc).
if(TARGET reports)
  add_executable(report_render_bench ${CMAKE_CURRENT_SOURCE_DIR}/report_render_bench.cc)
  target_link_libraries(report_render_bench PRIVATE reports index_test_support)
  target_include_directories(report_render_bench PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(report_render_bench PRIVATE VOSTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
