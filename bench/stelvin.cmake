# The tag-pattern benchmark runs the text-style classifier's code.
if(TARGET stelvin_patterns_benchmark)
  if(TARGET style)
    target_link_libraries(stelvin_patterns_benchmark PRIVATE style)
  else()
    set_target_properties(stelvin_patterns_benchmark PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()
endif()
