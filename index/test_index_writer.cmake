# Test and benchmark tool: an index folder written from text files.
add_executable(test_index_writer ${CMAKE_CURRENT_SOURCE_DIR}/tools/test_index_writer.cc)
target_link_libraries(test_index_writer PRIVATE index)
if(VOSTREL_TESTS)
  add_test(NAME test_index_writer_usage COMMAND test_index_writer)
  set_tests_properties(test_index_writer_usage PROPERTIES WILL_FAIL TRUE)
endif()
