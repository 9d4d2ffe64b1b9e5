# The command-line tool of the morphology library. The program file is
# "Pelgor"; the target has its own name because "Pelgor" is the shared
# library (morph.so). The tool carries the exports' code too: its library
# self test goes through them.
set(PELGOR_TOOL_EXTRA_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/tool/self_tests.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/exports/morph_exports.cc)
add_executable(Pelgor_tool ${CMAKE_CURRENT_SOURCE_DIR}/tool/pelgor_main.cc
  ${PELGOR_TOOL_EXTRA_SOURCES})
target_link_libraries(Pelgor_tool PRIVATE morphology)
set_target_properties(Pelgor_tool PROPERTIES OUTPUT_NAME "Pelgor")
if(TARGET morphology_tests)
  add_dependencies(morphology_tests Pelgor_tool)
  target_sources(morphology_tests PRIVATE ${PELGOR_TOOL_EXTRA_SOURCES})
  target_compile_definitions(morphology_tests PRIVATE PELGOR_TOOL="$<TARGET_FILE:Pelgor_tool>")
endif()
