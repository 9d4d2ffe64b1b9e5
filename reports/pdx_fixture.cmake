# The thesaurus rubricator tables are written by the core's Paradox fixture
# tool (pxlib) under the core's build folder.
if(VOSTREL_TESTS AND TARGET reports_tests AND TARGET core_pdx_fixtures)
  add_dependencies(reports_tests core_pdx_fixtures)
  target_compile_definitions(reports_tests PRIVATE
    PDX_FIXTURE_DIR="${PROJECT_BINARY_DIR}/core/pdx_fixtures")
endif()
