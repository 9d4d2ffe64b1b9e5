# shingle.so: the shingles library as hosts load it by file name, with only
# its three exports visible; and the tool "shingle" over the same code (its
# target has its own name because "shingle" is the library's deliverable).
add_library(shingle SHARED ${CMAKE_CURRENT_SOURCE_DIR}/exports/shingle_exports.cc)
target_link_libraries(shingle PRIVATE shingles)
set_target_properties(shingle PROPERTIES
  PREFIX ""
  OUTPUT_NAME "shingle"
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/exports/shingle.map)
target_link_options(shingle PRIVATE
  "LINKER:--version-script=${CMAKE_CURRENT_SOURCE_DIR}/exports/shingle.map")

add_executable(shingle_tool ${CMAKE_CURRENT_SOURCE_DIR}/tool/shingle_main.cc)
target_link_libraries(shingle_tool PRIVATE shingles)
set_target_properties(shingle_tool PROPERTIES OUTPUT_NAME "shingle")

if(TARGET shingles_tests)
  add_dependencies(shingles_tests shingle shingle_tool)
  target_link_libraries(shingles_tests PRIVATE ${CMAKE_DL_LIBS})
  target_compile_definitions(shingles_tests PRIVATE
    SHINGLE_SO="$<TARGET_FILE:shingle>" SHINGLE_TOOL="$<TARGET_FILE:shingle_tool>")
endif()

# Floor of the near-duplicate quality on the sample: planted copies (5% and
# 15% of words changed) among unrelated sample documents, recall 1 and
# precision 0.95 in the counting mode, formula 1 and the library's saved
# sets (bench/shingle_quality.py gives the figures on the larger corpus).
if(TARGET shingles_tests)
  find_package(Python3 COMPONENTS Interpreter REQUIRED)
  add_test(NAME shingles_quality_floor
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/bench/shingle_quality.py
            $<TARGET_FILE:shingle_tool> --corpus ${PROJECT_SOURCE_DIR}/data/sample
            --originals 20 --unrelated 40 --all --floor)
endif()
