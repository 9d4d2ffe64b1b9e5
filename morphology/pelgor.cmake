# morph.so: the morphology library as hosts load it by file name. Only the
# five exports are visible; everything linked in from the static library is
# made local by the version script.
add_library(Pelgor SHARED ${CMAKE_CURRENT_SOURCE_DIR}/exports/morph_exports.cc)
target_link_libraries(Pelgor PRIVATE morphology)
set_target_properties(Pelgor PROPERTIES
  PREFIX ""
  OUTPUT_NAME "morph"
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/exports/morph.map)
# The engine's regular expressions use our own character facet, and Boost
# keeps compiled ones in a cache it destroys only at process exit: once the
# library had been unloaded, that destructor would run code no longer
# mapped. The library therefore stays mapped after dlclose.
target_link_options(Pelgor PRIVATE
  "LINKER:--version-script=${CMAKE_CURRENT_SOURCE_DIR}/exports/morph.map"
  "LINKER:-z,nodelete")

if(TARGET morphology_tests)
  add_dependencies(morphology_tests Pelgor)
  target_compile_definitions(morphology_tests PRIVATE MORPH_SO="$<TARGET_FILE:Pelgor>")
  target_link_libraries(morphology_tests PRIVATE ${CMAKE_DL_LIBS})
endif()
