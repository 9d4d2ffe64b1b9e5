# Ten batches merged into one live index against Xapian indexing them.
add_executable(live_union_bench ${CMAKE_CURRENT_SOURCE_DIR}/live_union_bench.cc)
target_link_libraries(live_union_bench PRIVATE builder index_test_support PkgConfig::XAPIAN)
target_include_directories(live_union_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(live_union_bench PRIVATE VOSTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                                    VOSTREL_BINARY_DIR="${PROJECT_BINARY_DIR}")
