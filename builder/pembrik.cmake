# The index builder program: a thin main over the builder library.
add_executable(Pembrik_cns ${CMAKE_CURRENT_SOURCE_DIR}/program/pembrik_main.cc)
target_link_libraries(Pembrik_cns PRIVATE builder)

if(VOSTREL_TESTS AND TARGET builder_tests)
  # The tests that run the program itself (locks, kills, resumes) form a
  # binary of their own, so each binary stays well under a minute.
  file(GLOB builder_program_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/program/*_test.cc)
  # The complete build over the pipeline's output (Tolvask, the builder, the
  # searcher) is a binary of its own.
  list(FILTER builder_program_tests EXCLUDE REGEX "built_index_test\\.cc$")
  add_executable(builder_program_tests ${builder_program_tests})
  target_link_libraries(builder_program_tests PRIVATE builder index_test_support
                        vostrel_test_support PkgConfig::XAPIAN GTest::gtest GTest::gtest_main
                        Threads::Threads)
  add_test(NAME builder_program_tests COMMAND builder_program_tests)
  set_tests_properties(builder_program_tests PROPERTIES
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} TIMEOUT 1200)
  add_executable(builder_index_tests ${CMAKE_CURRENT_SOURCE_DIR}/tests/program/built_index_test.cc)
  target_link_libraries(builder_index_tests PRIVATE builder search analytics collection
                        index_test_support vostrel_test_support GTest::gtest GTest::gtest_main Threads::Threads)
  add_test(NAME builder_index_tests COMMAND builder_index_tests)
  set_tests_properties(builder_index_tests PROPERTIES
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} TIMEOUT 1200)
  # Fixtures are made from the sample texts through the morphology library,
  # loaded by file name as the pipeline loads it.
  foreach(t IN ITEMS builder_tests builder_program_tests builder_index_tests)
    add_dependencies(${t} Pembrik_cns Ulvenar Pelgor posting_dump Tolvask)
    target_compile_definitions(${t} PRIVATE
      PEMBRIK_PROGRAM="$<TARGET_FILE:Pembrik_cns>"
      ULVENAR_PROGRAM="$<TARGET_FILE:Ulvenar>"
      TOLVASK_PROGRAM="$<TARGET_FILE:Tolvask>"
      MORPH_SO="$<TARGET_FILE:Pelgor>"
      POSTING_DUMP="$<TARGET_FILE:posting_dump>"
      VOSTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      VOSTREL_BINARY_DIR="${PROJECT_BINARY_DIR}")
    target_link_libraries(${t} PRIVATE ${CMAKE_DL_LIBS})
  endforeach()
endif()
