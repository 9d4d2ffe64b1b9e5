# Ostrane: the agglomerative cluster builder, a thin program over the library.
add_executable(Ostrane ${CMAKE_CURRENT_SOURCE_DIR}/tool/ostrane_main.cc)
target_link_libraries(Ostrane PRIVATE clustertools)
if(TARGET clustertools_tests)
  add_dependencies(clustertools_tests Ostrane)
  target_compile_definitions(clustertools_tests PRIVATE OSTRANE_TOOL="$<TARGET_FILE:Ostrane>")
endif()

# Floor of the three tools' clustering with the shipped settings
# (clustertools/data) on 300 sample documents: the adjusted Rand index of
# Ostrane's clusters against the source (bench/clustertools_quality.py gives
# the figures on the corpus beside SciPy).
if(TARGET clustertools_tests)
  find_package(Python3 COMPONENTS Interpreter REQUIRED)
  add_test(NAME clustertools_quality_floor
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/bench/clustertools_quality.py
            $<TARGET_FILE_DIR:Ostrane> --corpus ${PROJECT_SOURCE_DIR}/data/sample --half all
            --sizes 300 --no-peer --floor 0.6)
endif()
