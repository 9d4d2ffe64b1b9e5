# Test support shared by every library's tests (core/testing/): header-only,
# linked into test binaries, never into a production target.
if(VOSTREL_TESTS)
  add_library(vostrel_test_support INTERFACE)
  # core's include view (cmake/vostrel.cmake), not the repository root, so
  # tests too include only the libraries their folder depends on.
  target_include_directories(vostrel_test_support INTERFACE
                             ${PROJECT_BINARY_DIR}/include_views/core)
endif()
