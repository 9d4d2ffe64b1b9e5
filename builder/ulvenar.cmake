# The index merge program: a thin main over the builder library's union.
add_executable(Ulvenar ${CMAKE_CURRENT_SOURCE_DIR}/program/ulvenar_main.cc)
target_link_libraries(Ulvenar PRIVATE builder)
