# The thesaurus on a real server over a collection that Tolvask analyses
# with the thematic library, against the tables of the generated vocabulary
# (VOSTREL_THEMATIC_VOCS, else the build's thematic_vocs that
# scripts/test.sh writes with --thesaurus); skipped (exit 77) without it or
# without the dictionaries, its browser part without chromium.
if(VOSTREL_TESTS AND TARGET thes_tables)
  add_test(NAME server_thesaurus_tests
           COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/browser/thesaurus_test.py
                   $<TARGET_FILE:VostrelCns2> $<TARGET_FILE:Tolvask> $<TARGET_FILE:Pembrik_cns>
                   $<TARGET_FILE_DIR:Pelgor> $<TARGET_FILE_DIR:libquorvy>
                   $<TARGET_FILE:thes_tables> ${PROJECT_BINARY_DIR}/thematic_vocs)
  set_tests_properties(server_thesaurus_tests PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900)
endif()
