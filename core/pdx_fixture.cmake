# Test-only writer of real Paradox tables (pxlib), run at build time to lay
# the table-reader fixtures under the build folder.
if(VOSTREL_TESTS AND TARGET core_tests)
  find_library(PXLIB_LIBRARY NAMES px)
  find_path(PXLIB_INCLUDE_DIR paradox.h)
  if(PXLIB_LIBRARY AND PXLIB_INCLUDE_DIR)
    add_executable(core_pdx_fixture ${CMAKE_CURRENT_SOURCE_DIR}/tests/tools/pdx_fixture.cc)
    target_include_directories(core_pdx_fixture PRIVATE ${PXLIB_INCLUDE_DIR} ${PROJECT_BINARY_DIR}/include_views/core)
    target_link_libraries(core_pdx_fixture PRIVATE ${PXLIB_LIBRARY})
    set(pdx_fixture_dir ${CMAKE_CURRENT_BINARY_DIR}/pdx_fixtures)
    set(pdx_mythes /usr/share/mythes/th_ru_RU_v2.dat)
    add_custom_command(
      OUTPUT ${pdx_fixture_dir}/stamp
      COMMAND ${CMAKE_COMMAND} -E rm -rf ${pdx_fixture_dir}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${pdx_fixture_dir}
      COMMAND core_pdx_fixture ${pdx_fixture_dir} ${pdx_mythes}
      COMMAND ${CMAKE_COMMAND} -E touch ${pdx_fixture_dir}/stamp
      DEPENDS core_pdx_fixture
      COMMENT "Writing Paradox fixtures")
    add_custom_target(core_pdx_fixtures DEPENDS ${pdx_fixture_dir}/stamp)
    add_dependencies(core_tests core_pdx_fixtures)
    target_compile_definitions(core_tests PRIVATE PDX_FIXTURE_DIR="${pdx_fixture_dir}")
  else()
    message(WARNING "pxlib not found: Paradox reader tests are skipped")
  endif()
endif()
