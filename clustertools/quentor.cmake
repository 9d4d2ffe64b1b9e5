# Quentor: the reverse matrix builder, a thin program over the library.
add_executable(Quentor ${CMAKE_CURRENT_SOURCE_DIR}/tool/quentor_main.cc)
target_link_libraries(Quentor PRIVATE clustertools)
if(TARGET clustertools_tests)
  add_dependencies(clustertools_tests Quentor)
  target_compile_definitions(clustertools_tests PRIVATE QUENTOR_TOOL="$<TARGET_FILE:Quentor>")
endif()

# Floor of the near-duplicate pairs of the incremental build with the
# shipped settings on the sample (bench/quentor_pairs.py): every planted copy
# found. The sample's section-4 manual pages share their title pattern and
# most of their n-grams, so three of them pair with one original (7 of 67
# pairs): the bound on wrong pairs is looser here than on the corpus.
if(TARGET clustertools_tests)
  find_package(Python3 COMPONENTS Interpreter REQUIRED)
  add_test(NAME clustertools_pairs_floor
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/bench/quentor_pairs.py
            $<TARGET_FILE_DIR:Quentor> --corpus ${PROJECT_SOURCE_DIR}/data/sample --half all
            --originals 20 --unrelated 100 --floor --min-recall 1 --max-wrong 0.12)
endif()
