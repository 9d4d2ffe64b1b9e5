# Test and benchmark tool: queries of the operator language over one index
# folder from the console.
add_executable(nsquery ${CMAKE_CURRENT_SOURCE_DIR}/tools/nsquery.cc)
target_link_libraries(nsquery PRIVATE search)
if(VOSTREL_TESTS)
  add_test(NAME nsquery_usage COMMAND nsquery)
  set_tests_properties(nsquery_usage PROPERTIES WILL_FAIL TRUE)
endif()
