# Stand-ins of the lemma converter and the fact-extraction library for the
# pipeline's tests, and one of the text-style library for the answers the
# real one gives only on failures, each in a folder of its own; the real
# shingles and text-style libraries are used as they are built.
if(VOSTREL_TESTS AND TARGET pipeline_tests)
  set(pipeline_stub_root ${CMAKE_CURRENT_BINARY_DIR}/stub_libs)
  foreach(stub lurmex qav stelvin)
    add_library(pipeline_stub_${stub} SHARED ${CMAKE_CURRENT_SOURCE_DIR}/tests/stub/stub_${stub}.cc)
    set(file lib${stub})
    if(stub STREQUAL "stelvin")
      set(file stelvin)
    endif()
    set_target_properties(pipeline_stub_${stub} PROPERTIES PREFIX "" OUTPUT_NAME ${file}
      SUFFIX ".so" LIBRARY_OUTPUT_DIRECTORY ${pipeline_stub_root}/${stub})
    # The fact stand-in reads its streams through the core stream header.
    target_include_directories(pipeline_stub_${stub} PRIVATE ${PROJECT_BINARY_DIR}/include_views/core)
    add_dependencies(pipeline_tests pipeline_stub_${stub})
  endforeach()
  target_compile_definitions(pipeline_tests PRIVATE STUB_LIBS_DIR="${pipeline_stub_root}")
endif()
# shingles/ and style/ are configured after this folder; the dependencies
# are resolved when the build is generated.
if(TARGET pipeline_tests AND EXISTS ${PROJECT_SOURCE_DIR}/shingles/shingle.cmake
   AND EXISTS ${PROJECT_SOURCE_DIR}/style/stelvin.cmake)
  add_dependencies(pipeline_tests shingle Stelvin Stelvin_vocs)
  # The style vocabulary folder is assembled beside stelvin.so.
  target_compile_definitions(pipeline_tests PRIVATE
    SHINGLE_SO_DIR="$<TARGET_FILE_DIR:shingle>" STELVIN_SO_DIR="$<TARGET_FILE_DIR:Stelvin>")
endif()
# The thematic library: the stand-in that core/ builds for its binding's
# tests, and the real one (thematic/ is configured after this folder).
get_property(pipeline_stub_quorvy_root GLOBAL PROPERTY VOSTREL_STUB_QUORVY_ROOT)
if(TARGET pipeline_tests AND pipeline_stub_quorvy_root)
  add_dependencies(pipeline_tests core_stub_quorvy_full)
  target_compile_definitions(pipeline_tests PRIVATE
    STUB_QUORVY_DIR="${pipeline_stub_quorvy_root}/full")
endif()
if(TARGET pipeline_tests AND EXISTS ${PROJECT_SOURCE_DIR}/thematic/libquorvy.cmake)
  add_dependencies(pipeline_tests libquorvy)
  target_compile_definitions(pipeline_tests PRIVATE
    LIBQUORVY_DIR="$<TARGET_FILE_DIR:libquorvy>"
    THEMATIC_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/thematic/testdata")
endif()
# The real lemma converter (lemmas/ is configured after this folder); the
# stand-in above stays for the checks that need its overwritten buffer.
if(TARGET pipeline_tests AND EXISTS ${PROJECT_SOURCE_DIR}/lemmas/lurmex.cmake)
  add_dependencies(pipeline_tests Lurmex)
  target_compile_definitions(pipeline_tests PRIVATE
    LURMEX_SO_DIR="$<TARGET_FILE_DIR:Lurmex>"
    LEMMAS_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/lemmas/testdata")
endif()
# The real fact-extraction library (facts/ is configured after this folder);
# its vocabulary folder is the one scripts/test.sh writes (VOSTREL_QAV_VOCAB).
if(TARGET pipeline_tests AND EXISTS ${PROJECT_SOURCE_DIR}/facts/qav.cmake)
  add_dependencies(pipeline_tests Qav)
  target_compile_definitions(pipeline_tests PRIVATE QAV_SO_DIR="$<TARGET_FILE_DIR:Qav>")
endif()
# The stand-in of the outside named-entity extractor; the tests copy it to
# the place the pipeline starts it from.
if(VOSTREL_TESTS AND TARGET pipeline_tests)
  add_executable(pipeline_stub_extract ${CMAKE_CURRENT_SOURCE_DIR}/tests/stub/stub_extract.cc)
  add_dependencies(pipeline_tests pipeline_stub_extract)
  target_compile_definitions(pipeline_tests PRIVATE
    STUB_EXTRACT_EXE="$<TARGET_FILE:pipeline_stub_extract>")
endif()
