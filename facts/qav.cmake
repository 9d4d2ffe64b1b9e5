# libqav.so: the fact-extraction library as its host loads it by file name.
# Only the five exports are visible.
add_library(Qav SHARED ${CMAKE_CURRENT_SOURCE_DIR}/exports/qav_exports.cc)
target_link_libraries(Qav PRIVATE facts)
set_target_properties(Qav PROPERTIES
  PREFIX ""
  OUTPUT_NAME "libqav"
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/exports/qav.map)
target_link_options(Qav PRIVATE
  "LINKER:--version-script=${CMAKE_CURRENT_SOURCE_DIR}/exports/qav.map")

# The tests load the library by file name, and run real text through
# morph.so when the dictionaries named by VOSTREL_DICTS are there.
if(TARGET facts_tests)
  add_dependencies(facts_tests Qav)
  target_compile_definitions(facts_tests PRIVATE QAV_SO="$<TARGET_FILE:Qav>")
  # morphology/ is added after this folder: the target is named before it exists.
  if(EXISTS ${PROJECT_SOURCE_DIR}/morphology/pelgor.cmake)
    add_dependencies(facts_tests Pelgor)
    target_compile_definitions(facts_tests PRIVATE MORPH_SO="$<TARGET_FILE:Pelgor>")
  endif()
endif()

# A CIF made by the real thematic library over its committed fixture
# vocabulary (loaded by file name, as the pipeline does).
if(TARGET facts_tests AND TARGET libquorvy)
  add_dependencies(facts_tests libquorvy)
  target_compile_definitions(facts_tests PRIVATE LIBQUORVY_SO="$<TARGET_FILE:libquorvy>"
    THEMATIC_TESTDATA="${PROJECT_SOURCE_DIR}/thematic/testdata")
endif()
