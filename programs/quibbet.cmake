add_executable(Quibbet ${CMAKE_CURRENT_SOURCE_DIR}/tool/quibbet_main.cc)
target_link_libraries(Quibbet PRIVATE programs)
if(TARGET programs_tests)
  add_dependencies(programs_tests Quibbet)
  target_compile_definitions(programs_tests PRIVATE QUIBBET_TOOL="$<TARGET_FILE:Quibbet>")
  # shingles/ is configured after this folder; the dependencies are resolved
  # when the build is generated.
  if(EXISTS ${PROJECT_SOURCE_DIR}/shingles/shingle.cmake)
    add_dependencies(programs_tests shingle shingle_tool)
    target_compile_definitions(programs_tests PRIVATE SHINGLE_SO="$<TARGET_FILE:shingle>"
                                                      SHINGLE_TOOL="$<TARGET_FILE:shingle_tool>")
  endif()
endif()

# A library under the right file name that lacks two of the exports.
if(TARGET programs_tests)
  add_library(programs_stub_half_shingles SHARED
              ${CMAKE_CURRENT_SOURCE_DIR}/tests/stub/stub_half_shingles.cc)
  set_target_properties(programs_stub_half_shingles PROPERTIES PREFIX "" OUTPUT_NAME shingle
    SUFFIX ".so" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/stub_libs/half_shingles)
  add_dependencies(programs_tests programs_stub_half_shingles)
  target_compile_definitions(programs_tests PRIVATE
    HALF_SHINGLE_SO="$<TARGET_FILE:programs_stub_half_shingles>")
endif()
