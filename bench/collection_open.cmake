# Collection construction against reading the index files (collection_open.sh).
add_executable(collection_open_bench ${CMAKE_CURRENT_SOURCE_DIR}/collection_open_bench.cc)
target_link_libraries(collection_open_bench PRIVATE collection)
