# The pipeline benchmarks run the real morph.so and the Tolvask program.
if(TARGET pipeline AND TARGET Tolvask)
  add_executable(pipeline_bench ${CMAKE_CURRENT_SOURCE_DIR}/pipeline_bench.cc)
  target_link_libraries(pipeline_bench PRIVATE pipeline)
  add_dependencies(pipeline_bench Tolvask Pelgor)
  target_compile_definitions(pipeline_bench PRIVATE
    VOSTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VOSTREL_BINARY_DIR="${PROJECT_BINARY_DIR}"
    MORPH_SO_DIR="$<TARGET_FILE_DIR:Pelgor>")
endif()
