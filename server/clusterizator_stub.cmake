# Stand-ins for the clustering library, loaded by the binding's tests from
# folders of their own under the build folder.
if(VOSTREL_TESTS)
  foreach(kind stub missing)
    add_library(clusterizator_${kind} MODULE ${CMAKE_CURRENT_SOURCE_DIR}/tests/stub/clusterizator_${kind}.c)
    set_target_properties(clusterizator_${kind} PROPERTIES PREFIX "" OUTPUT_NAME clusterizator
      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/clusterizator_${kind})
    add_dependencies(server_tests clusterizator_${kind})
  endforeach()
  target_compile_definitions(server_tests PRIVATE
    CLUSTERIZATOR_STUB_DIR="${CMAKE_CURRENT_BINARY_DIR}/clusterizator_stub"
    CLUSTERIZATOR_MISSING_DIR="${CMAKE_CURRENT_BINARY_DIR}/clusterizator_missing")
endif()
