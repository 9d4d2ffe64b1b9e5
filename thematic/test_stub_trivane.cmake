# Stand-ins for the polysemy library "libtrivane.so", used by the tests of
# the thematic library's polysemy binding: the full stub and one without
# UnInit, each in a folder of its own under stub_trivane/. The real library
# (polysemy/ is added after this folder: the target is named before it
# exists) and the Paradox thesaurus fixture serve the end-to-end case.
if(TARGET thematic_tests)
  set(stub_trivane_root ${CMAKE_CURRENT_BINARY_DIR}/stub_trivane)
  foreach(variant full nouninit)
    set(tgt thematic_stub_trivane_${variant})
    add_library(${tgt} SHARED ${CMAKE_CURRENT_SOURCE_DIR}/tests/stub/stub_trivane.cc)
    target_include_directories(${tgt} PRIVATE ${PROJECT_BINARY_DIR}/include_views/core)
    set_target_properties(${tgt} PROPERTIES PREFIX "" OUTPUT_NAME "libtrivane" SUFFIX ".so"
      NO_SONAME ON LIBRARY_OUTPUT_DIRECTORY ${stub_trivane_root}/${variant})
    if(variant STREQUAL "nouninit")
      target_compile_definitions(${tgt} PRIVATE STUB_TRIVANE_NO_UNINIT)
    endif()
    add_dependencies(thematic_tests ${tgt})
  endforeach()
  target_compile_definitions(thematic_tests PRIVATE STUB_TRIVANE_ROOT="${stub_trivane_root}")
  if(EXISTS ${PROJECT_SOURCE_DIR}/polysemy/trivane.cmake)
    add_dependencies(thematic_tests Trivane)
    target_compile_definitions(thematic_tests PRIVATE TRIVANE_SO="$<TARGET_FILE:Trivane>")
    if(TARGET core_pdx_fixtures)
      add_dependencies(thematic_tests core_pdx_fixtures)
      target_compile_definitions(thematic_tests PRIVATE
        PDX_FIXTURE_DIR="${PROJECT_BINARY_DIR}/core/pdx_fixtures/thes")
    endif()
  endif()
endif()
