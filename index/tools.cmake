# Test and benchmark helpers of the index files.
add_executable(posting_dump ${CMAKE_CURRENT_SOURCE_DIR}/tools/posting_dump.cc)
target_link_libraries(posting_dump PRIVATE index)
if(VOSTREL_TESTS)
  add_test(NAME posting_dump_small COMMAND posting_dump
           ${CMAKE_CURRENT_SOURCE_DIR}/testdata/small_posting_pack2.bin 0 16 2 2 15)
  set_tests_properties(posting_dump_small PROPERTIES PASS_REGULAR_EXPRESSION
    "doc 5 rank 50 occurrences 2\n  pos 3 sent 1 len 1\n  pos 130 sent 2 len 2\ndoc 300 rank 60 occurrences 1\n  pos 2 sent 1 len 3\n")
endif()
