# quorvy_vocs: the vocabulary tool (look-ups from the command line, and the
# lemmatiser the vocabulary generator calls).
add_executable(quorvy_vocs ${CMAKE_CURRENT_SOURCE_DIR}/tools/quorvy_vocs_main.cc)
target_link_libraries(quorvy_vocs PRIVATE thematic)

# The floors of what the generated vocabulary (scripts/test.sh writes it
# with make_vocs.py before the tests) gives a reader: on a quarter of the
# held-out sample documents, the country texts, and the texts of
# thematic/testdata/outside (documents of other kinds, ambiguous words,
# places of the world) that no generator reads; skipped (exit 77) without
# that vocabulary or without the dictionaries of VOSTREL_DICTS.
if(VOSTREL_TESTS)
  add_test(NAME thematic_quality_floor
           COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tools/quality.py
                   --vocs ${PROJECT_BINARY_DIR}/thematic_vocs --tool $<TARGET_FILE:quorvy_vocs>
                   --morph $<TARGET_FILE_DIR:Pelgor> --every 4 --floor)
  set_tests_properties(thematic_quality_floor PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
endif()
# make_vocs.py, which runs this tool, writes the thesaurus tables of the
# same vocabulary with thes_tables: whoever builds one gets both.
if(TARGET thes_tables)
  add_dependencies(quorvy_vocs thes_tables)
endif()
