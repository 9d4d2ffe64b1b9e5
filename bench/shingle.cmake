# The shingling benchmark runs the shingles library's code.
if(TARGET shingle_benchmark)
  if(TARGET shingles)
    target_link_libraries(shingle_benchmark PRIVATE shingles)
  else()
    set_target_properties(shingle_benchmark PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()
endif()
