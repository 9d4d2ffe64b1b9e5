# The thesaurus on a real server over the browser tests' road collection,
# with the tables the road's data made from the thematic vocabulary;
# skipped (exit 77) without the dictionaries, its browser part without
# chromium.
if(VOSTREL_TESTS AND TARGET thes_tables)
  add_test(NAME server_thesaurus_tests
           COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/browser/thesaurus_test.py
                   $<TARGET_FILE:VostrelCns2> $<TARGET_FILE:Tolvask> $<TARGET_FILE:thes_tables>)
  set_tests_properties(server_thesaurus_tests PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900)
endif()
