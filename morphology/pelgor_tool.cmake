# The command-line tool of the morphology library. The program file is
# "Pelgor"; the target has its own name because "Pelgor" is the shared
# library (morph.so).
add_executable(Pelgor_tool ${CMAKE_CURRENT_SOURCE_DIR}/tool/pelgor_main.cc)
target_link_libraries(Pelgor_tool PRIVATE morphology)
set_target_properties(Pelgor_tool PROPERTIES OUTPUT_NAME "Pelgor")
if(TARGET morphology_tests)
  add_dependencies(morphology_tests Pelgor_tool)
  target_compile_definitions(morphology_tests PRIVATE PELGOR_TOOL="$<TARGET_FILE:Pelgor_tool>")
endif()
