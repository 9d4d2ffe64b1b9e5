# quorvy_vocs: the vocabulary tool (look-ups from the command line, and the
# lemmatiser the vocabulary generator calls).
add_executable(quorvy_vocs ${CMAKE_CURRENT_SOURCE_DIR}/tools/quorvy_vocs_main.cc)
target_link_libraries(quorvy_vocs PRIVATE thematic)
