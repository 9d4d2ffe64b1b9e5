# stelvin.so: the text-style classifier as hosts load it by file name, with
# only its three exports visible; the program "Stelvin" over the same code
# (its target has its own name because "Stelvin" is the library's
# deliverable); and the vocabulary folder "data" both read, assembled in the
# build folder from style/data and the grammatical table of the morphology
# data.
add_library(Stelvin SHARED ${CMAKE_CURRENT_SOURCE_DIR}/exports/stelvin_exports.cc)
target_link_libraries(Stelvin PRIVATE style)
set_target_properties(Stelvin PROPERTIES
  PREFIX ""
  OUTPUT_NAME "stelvin"
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/exports/stelvin.map)
# Boost.Regex keeps the locale of every compiled expression (with this
# library's character facet) in a process-wide cache that is destroyed only
# at exit; unloading the library first would leave that cache pointing at
# unmapped code, so the library stays mapped once loaded.
target_link_options(Stelvin PRIVATE
  "LINKER:--version-script=${CMAKE_CURRENT_SOURCE_DIR}/exports/stelvin.map"
  "LINKER:-z,nodelete")

add_executable(Stelvin_tool ${CMAKE_CURRENT_SOURCE_DIR}/tool/stelvin_main.cc)
target_link_libraries(Stelvin_tool PRIVATE style)
set_target_properties(Stelvin_tool PROPERTIES OUTPUT_NAME "Stelvin")

set(STELVIN_VOCS_FILES
  ${CMAKE_CURRENT_SOURCE_DIR}/data/patterns.txt
  ${CMAKE_CURRENT_SOURCE_DIR}/data/stelvin.cfg
  ${CMAKE_CURRENT_SOURCE_DIR}/data/labels.txt
  ${CMAKE_CURRENT_SOURCE_DIR}/data/max_values.txt
  ${CMAKE_CURRENT_SOURCE_DIR}/data/text_style.model
  ${PROJECT_SOURCE_DIR}/morphology/data/AGRAMTAB.TAB)
set(STELVIN_VOCS_DIR ${CMAKE_CURRENT_BINARY_DIR}/data)
add_custom_command(OUTPUT ${STELVIN_VOCS_DIR}/.stamp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${STELVIN_VOCS_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${STELVIN_VOCS_FILES} ${STELVIN_VOCS_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${STELVIN_VOCS_DIR}/.stamp
  DEPENDS ${STELVIN_VOCS_FILES}
  COMMENT "Stelvin vocabulary folder")
add_custom_target(Stelvin_vocs ALL DEPENDS ${STELVIN_VOCS_DIR}/.stamp)
add_dependencies(Stelvin_tool Stelvin_vocs)

if(TARGET style_tests)
  add_dependencies(style_tests Stelvin Stelvin_tool Stelvin_vocs)
  target_link_libraries(style_tests PRIVATE ${CMAKE_DL_LIBS})
  target_compile_definitions(style_tests PRIVATE
    STELVIN_SO="$<TARGET_FILE:Stelvin>" STELVIN_TOOL="$<TARGET_FILE:Stelvin_tool>"
    STELVIN_VOCS="${STELVIN_VOCS_DIR}")
  if(TARGET Pelgor)
    add_dependencies(style_tests Pelgor)
    target_compile_definitions(style_tests PRIVATE MORPH_SO="$<TARGET_FILE:Pelgor>")
  endif()
endif()

# The training aid of scripts/train_style.sh.
add_executable(Stelvin_features ${CMAKE_CURRENT_SOURCE_DIR}/tool/stelvin_features_main.cc)
target_link_libraries(Stelvin_features PRIVATE style)

# The floor of the style the model gives documents from outside its training
# data, as plain text and as a page (style/tools/style_quality.py); skipped
# (exit 77) without the dictionaries of VOSTREL_DICTS.
if(VOSTREL_TESTS AND TARGET Pelgor_tool)
  add_test(NAME style_quality_floor
           COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tools/style_quality.py
                   --pelgor $<TARGET_FILE:Pelgor_tool> --stelvin $<TARGET_FILE:Stelvin_tool>
                   --vocs ${STELVIN_VOCS_DIR} --floor)
  set_tests_properties(style_quality_floor PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()
