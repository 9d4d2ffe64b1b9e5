# The similar-document request against Xapian's "more like this" (peer
# bench/similar_doc_peer.py, python3-xapian) and the grouping of the
# historical note against a bare sort (similar_doc_bench.cc).
if(TARGET analytics)
  add_executable(similar_doc_bench ${CMAKE_CURRENT_SOURCE_DIR}/similar_doc_bench.cc)
  target_link_libraries(similar_doc_bench PRIVATE analytics index_test_support)
  target_include_directories(similar_doc_bench PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(similar_doc_bench PRIVATE VOSTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
