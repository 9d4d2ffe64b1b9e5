# Stand-ins for the morphology library "morph.so", used by the tests of its
# binding: the full stub and three builds that each lack one entry point,
# every one in a folder of its own under stub_morph/.
if(VOSTREL_TESTS AND TARGET core_tests)
  set(stub_morph_root ${CMAKE_CURRENT_BINARY_DIR}/stub_morph)
  foreach(variant full noopen noclose noprocess)
    set(tgt core_stub_morph_${variant})
    add_library(${tgt} SHARED ${CMAKE_CURRENT_SOURCE_DIR}/tests/stub/stub_morph.cc)
    # The stub declares its exports through the library's own header.
    target_include_directories(${tgt} PRIVATE ${PROJECT_BINARY_DIR}/include_views/core)
    set_target_properties(${tgt} PROPERTIES PREFIX "" OUTPUT_NAME "morph" SUFFIX ".so"
      LIBRARY_OUTPUT_DIRECTORY ${stub_morph_root}/${variant})
    if(NOT variant STREQUAL "full")
      string(TOUPPER ${variant} up)
      string(REPLACE "NO" "" up ${up})
      target_compile_definitions(${tgt} PRIVATE STUB_MORPH_OMIT_${up})
    endif()
    add_dependencies(core_tests ${tgt})
  endforeach()
  target_compile_definitions(core_tests PRIVATE STUB_MORPH_ROOT="${stub_morph_root}")
endif()
