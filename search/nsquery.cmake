# Test and benchmark tool: queries of the operator language over one index
# folder from the console.
add_executable(nsquery ${CMAKE_CURRENT_SOURCE_DIR}/tools/nsquery.cc)
target_link_libraries(nsquery PRIVATE search)
if(VOSTREL_TESTS)
  add_test(NAME nsquery_usage COMMAND nsquery)
  set_tests_properties(nsquery_usage PROPERTIES WILL_FAIL TRUE)
  # A folder given as the queries file is an error, not an empty run.
  add_test(NAME nsquery_bench_folder COMMAND nsquery ${CMAKE_CURRENT_SOURCE_DIR} bench
                                             ${CMAKE_CURRENT_SOURCE_DIR})
  set_tests_properties(nsquery_bench_folder PROPERTIES WILL_FAIL TRUE)
  add_test(NAME nsquery_bench_folder_message COMMAND nsquery ${CMAKE_CURRENT_SOURCE_DIR} bench
                                                     ${CMAKE_CURRENT_SOURCE_DIR})
  set_tests_properties(nsquery_bench_folder_message PROPERTIES PASS_REGULAR_EXPRESSION
                                                               "cannot read the queries file")
endif()
