# Document clustering of the reports: request building and answer parsing
# against the clusterizator.so call they wrap (report_clust_bench.cc).
if(TARGET reports AND TARGET Sarvel)
  add_executable(report_clust_bench ${CMAKE_CURRENT_SOURCE_DIR}/report_clust_bench.cc)
  target_link_libraries(report_clust_bench PRIVATE reports index_test_support ${CMAKE_DL_LIBS})
  target_include_directories(report_clust_bench PRIVATE ${PROJECT_SOURCE_DIR})
  add_dependencies(report_clust_bench Sarvel)
  target_compile_definitions(report_clust_bench PRIVATE
    VOSTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    CLUSTERIZATOR_SO="$<TARGET_FILE:Sarvel>"
    CLUSTERIZER_DATA_DIR="${PROJECT_SOURCE_DIR}/clusterizer/data")
endif()
