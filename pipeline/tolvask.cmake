# Tolvask: the document pipeline program, a thin main over the library.
add_executable(Tolvask ${CMAKE_CURRENT_SOURCE_DIR}/tool/tolvask_main.cc)
target_link_libraries(Tolvask PRIVATE pipeline)

if(TARGET pipeline_tests)
  add_dependencies(pipeline_tests Tolvask)
  target_compile_definitions(pipeline_tests PRIVATE
    TOLVASK_EXE="$<TARGET_FILE:Tolvask>"
    PACK_SAMPLE_SCRIPT="${PROJECT_SOURCE_DIR}/scripts/pack_sample.sh")
endif()
