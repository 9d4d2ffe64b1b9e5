# The feature list by mask, informers, group-by and the calendar against
# Xapian on the shared peer corpus (analytics_peer_bench.cc).
if(TARGET analytics AND TARGET reports)
  add_executable(analytics_peer_bench ${CMAKE_CURRENT_SOURCE_DIR}/analytics_peer_bench.cc)
  target_link_libraries(analytics_peer_bench PRIVATE analytics reports index_test_support
                                                     PkgConfig::XAPIAN)
  target_include_directories(analytics_peer_bench PRIVATE ${PROJECT_SOURCE_DIR})
endif()
