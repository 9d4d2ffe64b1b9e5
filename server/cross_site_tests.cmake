# A page of another origin in headless Chromium against a real VostrelCns2
# (skipped, exit 77, without chromium): cross-site state changes and a name
# made to resolve to the server (DNS rebinding) are refused.
if(VOSTREL_TESTS)
  add_test(NAME server_cross_site_tests
           COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/browser/cross_site_test.py
                   $<TARGET_FILE:VostrelCns2> $<TARGET_FILE:test_index_writer>
                   ${PROJECT_SOURCE_DIR}/data/sample)
  set_tests_properties(server_cross_site_tests PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()
