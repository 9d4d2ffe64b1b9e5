# The Paradox scan benchmark makes its tables with the test fixture writer.
if(TARGET pdx_scan_benchmark)
  if(TARGET core_pdx_fixture)
    add_dependencies(pdx_scan_benchmark core_pdx_fixture)
    target_compile_definitions(pdx_scan_benchmark PRIVATE PDX_FIXTURE_TOOL="$<TARGET_FILE:core_pdx_fixture>")
  else()
    set_target_properties(pdx_scan_benchmark PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()
endif()
