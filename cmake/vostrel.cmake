# vostrel_library(NAME [DEPS lib...] [TEST_DEPS lib...])
#
# Builds the static library NAME from every NAME/*.cc (internal/ included) and,
# when tests are on, one test binary NAME_tests from NAME/tests/*_test.cc,
# registered with CTest. Test binaries run with their folder's testdata/ and
# the repository root in the environment.
function(vostrel_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cc ${CMAKE_CURRENT_SOURCE_DIR}/internal/*.cc)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    # A folder whose code is all in headers so far.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
  if(VOSTREL_TESTS)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cc)
    if(tests)
      add_executable(${name}_tests ${tests})
      target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS}
                            GTest::gtest GTest::gtest_main Threads::Threads)
      target_compile_definitions(${name}_tests PRIVATE
        VOSTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        VOSTREL_BINARY_DIR="${PROJECT_BINARY_DIR}"
        TESTDATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/testdata")
      add_test(NAME ${name}_tests COMMAND ${name}_tests)
      set_tests_properties(${name}_tests PROPERTIES
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} TIMEOUT 1200)
    endif()
  endif()
endfunction()
