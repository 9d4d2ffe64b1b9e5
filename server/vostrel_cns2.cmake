# The search server program.
add_executable(VostrelCns2 ${CMAKE_CURRENT_SOURCE_DIR}/program/vostrel_cns2.cc)
target_link_libraries(VostrelCns2 PRIVATE server)

if(VOSTREL_TESTS)
  # The service tests start the real program on 127.0.0.1.
  add_dependencies(server_tests VostrelCns2 test_index_writer)
  target_compile_definitions(server_tests PRIVATE
    VOSTREL_PROGRAM="$<TARGET_FILE:VostrelCns2>"
    TEST_INDEX_WRITER="$<TARGET_FILE:test_index_writer>")
endif()

# Writes a users.lst line with a hashed password.
add_executable(vostrel_passwd ${CMAKE_CURRENT_SOURCE_DIR}/program/vostrel_passwd.cc)
target_link_libraries(vostrel_passwd PRIVATE server)
if(VOSTREL_TESTS)
  add_dependencies(server_tests vostrel_passwd)
  target_compile_definitions(server_tests PRIVATE VOSTREL_PASSWD="$<TARGET_FILE:vostrel_passwd>")
endif()

if(VOSTREL_TESTS)
  # The main road end to end: the pipeline, the index builder and the
  # morphology library the test runs before the server.
  add_dependencies(server_tests Tolvask Pembrik_cns Pelgor)
  target_compile_definitions(server_tests PRIVATE
    TOLVASK_EXE="$<TARGET_FILE:Tolvask>"
    PEMBRIK_EXE="$<TARGET_FILE:Pembrik_cns>"
    MORPH_SO_DIR="$<TARGET_FILE_DIR:Pelgor>")
endif()

if(VOSTREL_TESTS)
  # The real clusterizer with its settings and the sample's idf table, which
  # the road tests install into a fresh data folder as scripts/server_data.sh
  # does.
  add_dependencies(server_tests Sarvel clusterizer_test_idf)
  target_compile_definitions(server_tests PRIVATE
    CLUSTERIZATOR_SO="$<TARGET_FILE:Sarvel>"
    CLUSTERIZER_DATA_DIR="${PROJECT_SOURCE_DIR}/clusterizer/data"
    CLUSTERIZER_TEST_IDF="${PROJECT_BINARY_DIR}/clusterizer/sample_idf.txt")
  # The thematic library over its hand-made test vocabulary (the query
  # extensions by concepts).
  add_dependencies(server_tests libquorvy)
  target_compile_definitions(server_tests PRIVATE
    LIBQUORVY_DIR="$<TARGET_FILE_DIR:libquorvy>"
    THEMATIC_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/thematic/testdata")
endif()
