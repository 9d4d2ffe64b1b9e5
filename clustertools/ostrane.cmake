# Ostrane: the agglomerative cluster builder, a thin program over the library.
add_executable(Ostrane ${CMAKE_CURRENT_SOURCE_DIR}/tool/ostrane_main.cc)
target_link_libraries(Ostrane PRIVATE clustertools)
if(TARGET clustertools_tests)
  add_dependencies(clustertools_tests Ostrane)
  target_compile_definitions(clustertools_tests PRIVATE OSTRANE_TOOL="$<TARGET_FILE:Ostrane>")
endif()

# Floor of the three tools' clustering with the shipped settings
# (clustertools/data): the adjusted Rand index of Ostrane's clusters against
# the documents' sources on requests of 300 and 745 documents drawn from the
# test half of the corpus (VOSTREL_CORPUS, which scripts/test.sh names), the
# half the settings were never tuned on; each figure's margin to its floor
# is printed. The floors sit a little under today's figures (0.846 and
# 0.414; SciPy's average linkage on the same vectors gives 0.837 and 0.822,
# bench/clustertools_quality.py without --no-peer): at 745 documents and
# beyond, Ostrane is still far from it. Skipped without the corpus.
if(TARGET clustertools_tests)
  find_package(Python3 COMPONENTS Interpreter REQUIRED)
  add_test(NAME clustertools_quality_floor
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/bench/clustertools_quality.py
            $<TARGET_FILE_DIR:Ostrane> --half test --sizes 300,745 --no-peer
            --floor 300=0.78,745=0.35 --skip-missing)
  set_tests_properties(clustertools_quality_floor PROPERTIES SKIP_RETURN_CODE 77)
endif()
