# The thematic vocabulary benchmark: load, text-entry look-up and stream
# adapter, each beside its bare loop. Reads the generated vocabulary
# (thematic/tools/make_vocs.py) from VOSTREL_THEMATIC_VOCS or the build
# folder's thematic_vocs.
if(TARGET thematic)
  add_executable(thematic_vocs_bench ${CMAKE_CURRENT_SOURCE_DIR}/thematic_vocs_bench.cc)
  target_link_libraries(thematic_vocs_bench PRIVATE thematic benchmark::benchmark Threads::Threads)
  target_compile_definitions(thematic_vocs_bench PRIVATE VOSTREL_BINARY_DIR="${PROJECT_BINARY_DIR}")
endif()

# The processing run beside the morphology run (a plain program: it times a
# whole corpus pass, not a loop).
if(TARGET thematic)
  add_executable(thematic_run_bench ${CMAKE_CURRENT_SOURCE_DIR}/thematic_run_bench.cc)
  target_link_libraries(thematic_run_bench PRIVATE thematic)
  target_compile_definitions(thematic_run_bench PRIVATE VOSTREL_BINARY_DIR="${PROJECT_BINARY_DIR}"
                                                        VOSTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
