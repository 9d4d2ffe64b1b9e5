# The index builder program: a thin main over the builder library.
add_executable(Pembrik_cns ${CMAKE_CURRENT_SOURCE_DIR}/program/pembrik_main.cc)
target_link_libraries(Pembrik_cns PRIVATE builder)
if(VOSTREL_TESTS AND TARGET builder_tests)
  # The tests run the program itself (locks, crashes, resumes).
  add_dependencies(builder_tests Pembrik_cns)
  target_compile_definitions(builder_tests PRIVATE
    PEMBRIK_PROGRAM="$<TARGET_FILE:Pembrik_cns>")
endif()

if(VOSTREL_TESTS AND TARGET builder_tests)
  # Fixtures are made from the sample texts through the morphology library,
  # loaded by file name as the pipeline loads it.
  add_dependencies(builder_tests Pelgor)
  target_compile_definitions(builder_tests PRIVATE MORPH_SO="$<TARGET_FILE:Pelgor>")
  target_link_libraries(builder_tests PRIVATE ${CMAKE_DL_LIBS})
endif()
