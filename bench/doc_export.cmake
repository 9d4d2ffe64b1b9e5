# The zip export and feature dump of the search server over a built
# collection (builder_modes.sh).
add_executable(doc_export_bench ${CMAKE_CURRENT_SOURCE_DIR}/doc_export_bench.cc)
target_link_libraries(doc_export_bench PRIVATE views collection)
target_include_directories(doc_export_bench PRIVATE ${PROJECT_SOURCE_DIR})
