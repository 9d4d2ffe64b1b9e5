# Saved queries, rubricators, document attributes, fragments and similar-document
# requests against their bare loops (analytics_bench.cc).
if(TARGET analytics AND TARGET reports)
  add_executable(analytics_bench ${CMAKE_CURRENT_SOURCE_DIR}/analytics_bench.cc)
  target_link_libraries(analytics_bench PRIVATE analytics reports index_test_support)
  target_include_directories(analytics_bench PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(analytics_bench PRIVATE VOSTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
