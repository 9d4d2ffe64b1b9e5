# liblurmex.so: the lemma converter as the pipeline loads it by file name,
# with only makelm visible; and Prindle, its test driver, which links it and
# finds it beside itself ($ORIGIN), as the pipeline's folder layout has it.
add_library(Lurmex SHARED ${CMAKE_CURRENT_SOURCE_DIR}/exports/lurmex_exports.cc)
target_link_libraries(Lurmex PRIVATE lemmas)
set_target_properties(Lurmex PROPERTIES
  PREFIX ""
  OUTPUT_NAME "liblurmex"
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/exports/lurmex.map)
target_link_options(Lurmex PRIVATE
  "LINKER:--version-script=${CMAKE_CURRENT_SOURCE_DIR}/exports/lurmex.map")

add_executable(Prindle ${CMAKE_CURRENT_SOURCE_DIR}/tool/prindle_main.cc)
target_link_libraries(Prindle PRIVATE lemmas Lurmex)
set_target_properties(Prindle PROPERTIES
  BUILD_RPATH "$ORIGIN"
  INSTALL_RPATH "$ORIGIN")

if(TARGET lemmas_tests)
  add_dependencies(lemmas_tests Lurmex Prindle)
  target_link_libraries(lemmas_tests PRIVATE ${CMAKE_DL_LIBS})
  target_compile_definitions(lemmas_tests PRIVATE
    LURMEX_SO="$<TARGET_FILE:Lurmex>" PRINDLE="$<TARGET_FILE:Prindle>")
  # Real PLM texts and sentence tables come from the morphology library.
  if(TARGET Pelgor AND TARGET Pelgor_tool)
    add_dependencies(lemmas_tests Pelgor Pelgor_tool)
    target_compile_definitions(lemmas_tests PRIVATE MORPH_SO="$<TARGET_FILE:Pelgor>"
                                                    PELGOR_TOOL="$<TARGET_FILE:Pelgor_tool>")
  endif()
endif()
