# Tolvask: the document pipeline program, a thin main over the library.
add_executable(Tolvask ${CMAKE_CURRENT_SOURCE_DIR}/tool/tolvask_main.cc)
target_link_libraries(Tolvask PRIVATE pipeline)

if(TARGET pipeline_tests)
  add_dependencies(pipeline_tests Tolvask)
  target_compile_definitions(pipeline_tests PRIVATE
    TOLVASK_EXE="$<TARGET_FILE:Tolvask>"
    PACK_SAMPLE_SCRIPT="${PROJECT_SOURCE_DIR}/scripts/pack_sample.sh")
endif()

# The archive-mode tests run the pipeline over the small stand-in of the
# morphology library that the core tests build; the real library and its
# dictionaries are used when VOSTREL_DICTS names them.
if(TARGET pipeline_tests AND TARGET core_stub_morph_full)
  add_dependencies(pipeline_tests core_stub_morph_full)
  target_compile_definitions(pipeline_tests PRIVATE
    STUB_MORPH_DIR="$<TARGET_FILE_DIR:core_stub_morph_full>")
endif()
# morphology/ is configured after this folder; the dependency is resolved
# when the build is generated.
if(TARGET pipeline_tests AND EXISTS ${PROJECT_SOURCE_DIR}/morphology/pelgor.cmake)
  add_dependencies(pipeline_tests Pelgor)
  target_compile_definitions(pipeline_tests PRIVATE MORPH_SO_DIR="$<TARGET_FILE_DIR:Pelgor>")
endif()
