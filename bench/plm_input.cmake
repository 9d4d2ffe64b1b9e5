# The builder's PLM reader benchmark makes its PLM with the real morph.so,
# loaded by file name.
if(TARGET plm_input_benchmark)
  if(TARGET Pelgor)
    add_dependencies(plm_input_benchmark Pelgor)
    target_compile_definitions(plm_input_benchmark PRIVATE MORPH_SO="$<TARGET_FILE:Pelgor>")
    target_link_libraries(plm_input_benchmark PRIVATE ${CMAKE_DL_LIBS})
  else()
    set_target_properties(plm_input_benchmark PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()
endif()
