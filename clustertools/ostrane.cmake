# Ostrane: the agglomerative cluster builder, a thin program over the library.
add_executable(Ostrane ${CMAKE_CURRENT_SOURCE_DIR}/tool/ostrane_main.cc)
target_link_libraries(Ostrane PRIVATE clustertools)
if(TARGET clustertools_tests)
  add_dependencies(clustertools_tests Ostrane)
  target_compile_definitions(clustertools_tests PRIVATE OSTRANE_TOOL="$<TARGET_FILE:Ostrane>")
endif()
