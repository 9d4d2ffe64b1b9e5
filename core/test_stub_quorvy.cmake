# Stand-ins for the thematic library "libquorvy.so", used by the tests of its
# binding (and by the pipeline's tests): the plain stub, one that also
# exports GetLastErrorQuorvy, one without ProcQuorvy and one without the
# query and editing exports, every one in a folder of its own under
# stub_quorvy/.
if(VOSTREL_TESTS AND TARGET core_tests)
  set(stub_quorvy_root ${CMAKE_CURRENT_BINARY_DIR}/stub_quorvy)
  set_property(GLOBAL PROPERTY VOSTREL_STUB_QUORVY_ROOT ${stub_quorvy_root})
  foreach(variant full lasterror noproc noqueries)
    set(tgt core_stub_quorvy_${variant})
    add_library(${tgt} SHARED ${CMAKE_CURRENT_SOURCE_DIR}/tests/stub/stub_quorvy.cc)
    # The stub declares its exports through the library's own header.
    target_include_directories(${tgt} PRIVATE ${PROJECT_BINARY_DIR}/include_views/core)
    set_target_properties(${tgt} PROPERTIES PREFIX "" OUTPUT_NAME "libquorvy" SUFFIX ".so"
      NO_SONAME ON LIBRARY_OUTPUT_DIRECTORY ${stub_quorvy_root}/${variant})
    if(variant STREQUAL "lasterror")
      target_compile_definitions(${tgt} PRIVATE STUB_QUORVY_LAST_ERROR)
    elseif(variant STREQUAL "noproc")
      target_compile_definitions(${tgt} PRIVATE STUB_QUORVY_OMIT_PROC)
    elseif(variant STREQUAL "noqueries")
      target_compile_definitions(${tgt} PRIVATE STUB_QUORVY_OMIT_QUERIES)
    endif()
    add_dependencies(core_tests ${tgt})
  endforeach()
  target_compile_definitions(core_tests PRIVATE STUB_QUORVY_ROOT="${stub_quorvy_root}")
endif()
