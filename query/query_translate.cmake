# query_translate: prints the internal operator text of a query (a thin main
# over the library), for tests and for people.
add_executable(query_translate ${CMAKE_CURRENT_SOURCE_DIR}/tools/query_translate.cc)
target_link_libraries(query_translate PRIVATE query)

if(TARGET query_tests)
  add_dependencies(query_tests query_translate)
  target_compile_definitions(query_tests PRIVATE QUERY_TRANSLATE="$<TARGET_FILE:query_translate>")
endif()
