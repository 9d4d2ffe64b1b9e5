# The cluster collector of the cluster report over 100,000 and 1,000,000
# found documents in clusters of three, on the server's road (a written
# index folder, the report's query over the collection), against a bare
# drain of the same stream and values and against Xapian's collapse on a
# value slot (report_collect_peer.py, python3-xapian, in another process).
if(TARGET reports)
  add_executable(report_collect_bench ${CMAKE_CURRENT_SOURCE_DIR}/report_collect_bench.cc)
  target_link_libraries(report_collect_bench PRIVATE reports index_test_support)
  target_include_directories(report_collect_bench PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(report_collect_bench PRIVATE VOSTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
