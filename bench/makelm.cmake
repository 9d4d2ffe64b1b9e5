# The lemma converter benchmark loads the real morph.so and liblurmex.so by
# file name.
if(TARGET makelm_benchmark)
  if(TARGET Pelgor AND TARGET Lurmex)
    add_dependencies(makelm_benchmark Pelgor Lurmex)
    target_compile_definitions(makelm_benchmark PRIVATE MORPH_SO="$<TARGET_FILE:Pelgor>"
                                                        LURMEX_SO="$<TARGET_FILE:Lurmex>")
    target_link_libraries(makelm_benchmark PRIVATE ${CMAKE_DL_LIBS})
  else()
    set_target_properties(makelm_benchmark PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()
endif()
