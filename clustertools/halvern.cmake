# Halvern: the n-gram brick builder, a thin program over the library.
add_executable(Halvern ${CMAKE_CURRENT_SOURCE_DIR}/tool/halvern_main.cc)
target_link_libraries(Halvern PRIVATE clustertools)
if(TARGET clustertools_tests)
  add_dependencies(clustertools_tests Halvern)
  target_compile_definitions(clustertools_tests PRIVATE HALVERN_TOOL="$<TARGET_FILE:Halvern>")
endif()
