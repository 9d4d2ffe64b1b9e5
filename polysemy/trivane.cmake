# libtrivane.so: the polysemy library as the thematic library loads it by
# the file name its settings give, with only its three exports visible.
add_library(Trivane SHARED ${CMAKE_CURRENT_SOURCE_DIR}/exports/trivane_exports.cc)
target_link_libraries(Trivane PRIVATE polysemy)
set_target_properties(Trivane PROPERTIES
  PREFIX ""
  OUTPUT_NAME "libtrivane"
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/exports/trivane.map)
target_link_options(Trivane PRIVATE
  "LINKER:--version-script=${CMAKE_CURRENT_SOURCE_DIR}/exports/trivane.map")

if(TARGET polysemy_tests)
  add_dependencies(polysemy_tests Trivane)
  target_link_libraries(polysemy_tests PRIVATE ${CMAKE_DL_LIBS})
  target_compile_definitions(polysemy_tests PRIVATE TRIVANE_SO="$<TARGET_FILE:Trivane>")
endif()

# Requests built from real documents take their lemmas from the morphology
# library.
if(TARGET polysemy_tests AND TARGET Pelgor)
  add_dependencies(polysemy_tests Pelgor)
  target_compile_definitions(polysemy_tests PRIVATE MORPH_SO="$<TARGET_FILE:Pelgor>")
endif()
