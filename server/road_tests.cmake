# The road a user runs with every language library (scripts/road_collection.sh
# over part of the sample, a real VostrelCns2 on 127.0.0.1, plain HTTP):
# every feature type the libraries give has values, searches by them find
# their documents, the page's facts, informer and graph have content, and a
# library without its data stops the pipeline (skipped, exit 77, without the
# dictionaries of VOSTREL_DICTS or the az lexicon).
if(VOSTREL_TESTS)
  add_test(NAME server_road_libraries_tests
           COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/road_libraries_test.py
                   ${CMAKE_BINARY_DIR})
  set_tests_properties(server_road_libraries_tests PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900)
endif()
