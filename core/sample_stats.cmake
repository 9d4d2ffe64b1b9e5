# sample_stats: document and word counts of a folder of CP1251 documents
# (the demo runs it over data/sample/).
add_executable(sample_stats ${CMAKE_CURRENT_SOURCE_DIR}/tools/sample_stats.cc)
target_link_libraries(sample_stats PRIVATE core)
if(VOSTREL_TESTS)
  add_dependencies(core_tests sample_stats)
endif()
