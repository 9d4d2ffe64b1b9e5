# libFuzzer targets of the three parsers (clang only; CI's GCC build never
# sees them). Clang 14 and 16 reject the constrained members of
# core/typed_list.h, so install it first (scripts/setup.sh clang-19
# libclang-rt-19-dev) and configure a separate build with
#   CC=clang-19 CXX=clang++-19 cmake -S . -B build/fuzz -DVOSTREL_FUZZ=ON -DVOSTREL_SANITIZE=ON -DVOSTREL_TESTS=OFF
# and run e.g. build/fuzz/query/query_fuzz_operator_words query/fuzz/corpus/operator_words
# (the seed corpora are queries of the tests' tables, CP1251).
option(VOSTREL_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(VOSTREL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VOSTREL_FUZZ needs clang (CXX=clang++)")
  endif()
  target_compile_options(query PRIVATE -fsanitize=fuzzer-no-link)
  foreach(name IN ITEMS operator_words user_query name_lookup)
    add_executable(query_fuzz_${name} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${name}_fuzz.cc)
    target_link_libraries(query_fuzz_${name} PRIVATE query)
    target_compile_options(query_fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(query_fuzz_${name} PRIVATE -fsanitize=fuzzer)
  endforeach()
endif()
