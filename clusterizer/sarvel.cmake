# clusterizator.so: the clusterizer as hosts load it by file name. Only the
# six exports are visible; everything linked in from the static library is
# made local by the version script.
add_library(Sarvel SHARED ${CMAKE_CURRENT_SOURCE_DIR}/exports/clusterizator_exports.cc)
target_link_libraries(Sarvel PRIVATE clusterizer)
set_target_properties(Sarvel PROPERTIES
  PREFIX ""
  OUTPUT_NAME "clusterizator"
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/exports/clusterizator.map)
target_link_options(Sarvel PRIVATE
  "LINKER:--version-script=${CMAKE_CURRENT_SOURCE_DIR}/exports/clusterizator.map")

# The test driver. The program file is "Sarvel"; the target has its own name
# because "Sarvel" is the shared library. It carries the exports' code and
# goes through them, as a host does.
add_executable(Sarvel_tool ${CMAKE_CURRENT_SOURCE_DIR}/tool/sarvel_main.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/exports/clusterizator_exports.cc)
target_link_libraries(Sarvel_tool PRIVATE clusterizer)
set_target_properties(Sarvel_tool PROPERTIES OUTPUT_NAME "Sarvel")

if(TARGET clusterizer_tests)
  add_dependencies(clusterizer_tests Sarvel Sarvel_tool)
  target_compile_definitions(clusterizer_tests PRIVATE
    CLUSTERIZATOR_SO="$<TARGET_FILE:Sarvel>"
    SARVEL_TOOL="$<TARGET_FILE:Sarvel_tool>"
    CLUSTERIZER_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
  target_link_libraries(clusterizer_tests PRIVATE ${CMAKE_DL_LIBS})
endif()

# The idf table of the tests, counted over the sample documents (the
# deliverable's table comes from the larger corpus; see data/README.md).
if(TARGET clusterizer_tests)
  find_package(Python3 COMPONENTS Interpreter REQUIRED)
  set(CLUSTERIZER_TEST_IDF ${CMAKE_CURRENT_BINARY_DIR}/sample_idf.txt)
  add_custom_command(OUTPUT ${CLUSTERIZER_TEST_IDF}
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/scripts/make_clusterizer_idf.py
            ${CLUSTERIZER_TEST_IDF} ${PROJECT_SOURCE_DIR}/data/sample
    DEPENDS ${PROJECT_SOURCE_DIR}/scripts/make_clusterizer_idf.py
    COMMENT "Counting n-gram document frequencies of the sample")
  # The same counts scaled as the shipped table is (make_clusterizer_idf.py
  # --scale), for the test of the shipped settings.
  set(CLUSTERIZER_TEST_SCALED_IDF ${CMAKE_CURRENT_BINARY_DIR}/sample_scaled_idf.txt)
  add_custom_command(OUTPUT ${CLUSTERIZER_TEST_SCALED_IDF}
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/scripts/make_clusterizer_idf.py --scale
            ${CLUSTERIZER_TEST_SCALED_IDF} ${PROJECT_SOURCE_DIR}/data/sample
    DEPENDS ${PROJECT_SOURCE_DIR}/scripts/make_clusterizer_idf.py
    COMMENT "Counting scaled n-gram document frequencies of the sample")
  add_custom_target(clusterizer_test_idf DEPENDS ${CLUSTERIZER_TEST_IDF} ${CLUSTERIZER_TEST_SCALED_IDF})
  add_dependencies(clusterizer_tests clusterizer_test_idf)
  target_compile_definitions(clusterizer_tests PRIVATE
    CLUSTERIZER_TEST_IDF="${CLUSTERIZER_TEST_IDF}"
    CLUSTERIZER_TEST_SCALED_IDF="${CLUSTERIZER_TEST_SCALED_IDF}")
endif()

# The data folder a host points clusterizator.so at: the committed settings
# and word lists and an idf table counted over the larger corpus
# (scripts/make_corpus.sh) when it is there, else over the sample. Built on
# demand: cmake --build <dir> --target clusterizer_data.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  set(CLUSTERIZER_DATA_OUT ${CMAKE_CURRENT_BINARY_DIR}/data)
  if(EXISTS ${PROJECT_SOURCE_DIR}/build/corpus/STAMP)
    set(CLUSTERIZER_IDF_SOURCE ${PROJECT_SOURCE_DIR}/build/corpus)
  else()
    set(CLUSTERIZER_IDF_SOURCE ${PROJECT_SOURCE_DIR}/data/sample)
  endif()
  add_custom_command(OUTPUT ${CLUSTERIZER_DATA_OUT}/idf.txt
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CLUSTERIZER_DATA_OUT}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/data/config.ini
            ${CMAKE_CURRENT_SOURCE_DIR}/data/StopWords.txt
            ${CMAKE_CURRENT_SOURCE_DIR}/data/StopSymbols.txt ${CLUSTERIZER_DATA_OUT}
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/scripts/make_clusterizer_idf.py --scale
            ${CLUSTERIZER_DATA_OUT}/idf.txt ${CLUSTERIZER_IDF_SOURCE}
    DEPENDS ${PROJECT_SOURCE_DIR}/scripts/make_clusterizer_idf.py
            ${CMAKE_CURRENT_SOURCE_DIR}/data/config.ini
            ${CMAKE_CURRENT_SOURCE_DIR}/data/StopWords.txt
            ${CMAKE_CURRENT_SOURCE_DIR}/data/StopSymbols.txt
    COMMENT "Clusterizer data folder with the idf table of ${CLUSTERIZER_IDF_SOURCE}")
  add_custom_target(clusterizer_data DEPENDS ${CLUSTERIZER_DATA_OUT}/idf.txt)
endif()
