# The query parser against the morphology alone on the shared query sets.
if(TARGET query AND TARGET Pelgor)
  add_executable(query_parse_bench ${CMAKE_CURRENT_SOURCE_DIR}/query_parse_bench.cc)
  target_link_libraries(query_parse_bench PRIVATE query)
  add_dependencies(query_parse_bench Pelgor)
  target_compile_definitions(query_parse_bench PRIVATE
    VOSTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}" MORPH_SO_DIR="$<TARGET_FILE_DIR:Pelgor>")
endif()
