# Dictionary build: the builder program and the lexicon coverage check.
add_executable(morph_build_vocs ${CMAKE_CURRENT_SOURCE_DIR}/tools/build_vocs_main.cc)
target_link_libraries(morph_build_vocs PRIVATE morphology)

add_executable(morph_check_lexicon ${CMAKE_CURRENT_SOURCE_DIR}/tools/check_lexicon_main.cc)
target_link_libraries(morph_check_lexicon PRIVATE morphology)

if(TARGET morphology_tests)
  add_dependencies(morphology_tests morph_check_lexicon)
  target_compile_definitions(morphology_tests PRIVATE
    MORPH_CHECK_LEXICON="$<TARGET_FILE:morph_check_lexicon>")
endif()
