# Quentor: the reverse matrix builder, a thin program over the library.
add_executable(Quentor ${CMAKE_CURRENT_SOURCE_DIR}/tool/quentor_main.cc)
target_link_libraries(Quentor PRIVATE clustertools)
if(TARGET clustertools_tests)
  add_dependencies(clustertools_tests Quentor)
  target_compile_definitions(clustertools_tests PRIVATE QUENTOR_TOOL="$<TARGET_FILE:Quentor>")
endif()
