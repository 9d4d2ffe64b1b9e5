# Single-index search against the Xapian peer on the shared benchmark corpus
# (bench/searcher_peer.sh runs the whole comparison).
add_executable(searcher_peer_bench ${CMAKE_CURRENT_SOURCE_DIR}/searcher_peer_bench.cc)
target_link_libraries(searcher_peer_bench PRIVATE search index_test_support)
target_include_directories(searcher_peer_bench PRIVATE ${PROJECT_SOURCE_DIR})
