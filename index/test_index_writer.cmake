# Test support: an index folder written from text files (index/testing/).
# Linked by tests, benchmarks and the tool below, never by a production
# target.
add_library(index_test_support STATIC ${CMAKE_CURRENT_SOURCE_DIR}/testing/test_index_writer.cc)
target_link_libraries(index_test_support PUBLIC index)

# Test and benchmark tool: an index folder written from text files.
add_executable(test_index_writer ${CMAKE_CURRENT_SOURCE_DIR}/tools/test_index_writer.cc)
target_link_libraries(test_index_writer PRIVATE index_test_support)
if(VOSTREL_TESTS)
  add_test(NAME test_index_writer_usage COMMAND test_index_writer)
  set_tests_properties(test_index_writer_usage PROPERTIES WILL_FAIL TRUE)
endif()
