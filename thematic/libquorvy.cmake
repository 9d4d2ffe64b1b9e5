# libquorvy.so: the thematic library as hosts load it by file name. Only the
# 23 exports are visible; everything linked in from the static library is
# made local by the version script.
add_library(libquorvy SHARED ${CMAKE_CURRENT_SOURCE_DIR}/exports/quorvy_exports.cc)
target_link_libraries(libquorvy PRIVATE thematic)
set_target_properties(libquorvy PROPERTIES
  PREFIX ""
  OUTPUT_NAME "libquorvy"
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/exports/libquorvy.map)
target_link_options(libquorvy PRIVATE
  "LINKER:--version-script=${CMAKE_CURRENT_SOURCE_DIR}/exports/libquorvy.map")

if(TARGET thematic_tests)
  add_dependencies(thematic_tests libquorvy)
  target_compile_definitions(thematic_tests PRIVATE LIBQUORVY_SO="$<TARGET_FILE:libquorvy>")
  # The real morphology library makes the PLM text of the sample documents
  # (morphology/ is added after this folder: the target is named before it
  # exists).
  if(EXISTS ${PROJECT_SOURCE_DIR}/morphology/pelgor.cmake)
    add_dependencies(thematic_tests Pelgor)
    target_compile_definitions(thematic_tests PRIVATE MORPH_SO="$<TARGET_FILE:Pelgor>")
  endif()
endif()
