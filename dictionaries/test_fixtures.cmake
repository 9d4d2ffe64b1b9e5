# The dictionary tests read the core tests' thesaurus tables (written with
# pxlib at build time) and run text through the real morph.so when the
# dictionaries named by VOSTREL_DICTS are there.
if(TARGET dictionaries_tests)
  if(TARGET core_pdx_fixtures)
    add_dependencies(dictionaries_tests core_pdx_fixtures)
    target_compile_definitions(dictionaries_tests PRIVATE
      PDX_FIXTURE_DIR="${PROJECT_BINARY_DIR}/core/pdx_fixtures")
  endif()
  # morphology/ is added after this folder: the target is named before it exists.
  if(EXISTS ${PROJECT_SOURCE_DIR}/morphology/pelgor.cmake)
    add_dependencies(dictionaries_tests Pelgor)
    target_compile_definitions(dictionaries_tests PRIVATE MORPH_SO="$<TARGET_FILE:Pelgor>")
  endif()
endif()
