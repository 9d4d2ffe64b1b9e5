# The search page in headless Chromium against a real VostrelCns2 over a
# collection the test builds with Tolvask and Pembrik_cns (skipped, exit 77,
# without the dictionaries of VOSTREL_DICTS or without chromium).
if(VOSTREL_TESTS)
  add_test(NAME server_browser_tests
           COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/browser/browser_test.py
                   $<TARGET_FILE:VostrelCns2> $<TARGET_FILE:Tolvask> $<TARGET_FILE:Pembrik_cns>
                   $<TARGET_FILE_DIR:Pelgor>)
  set_tests_properties(server_browser_tests PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900)
endif()
