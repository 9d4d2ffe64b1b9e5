# Test support shared by every library's tests (core/testing/): header-only,
# linked into test binaries, never into a production target.
if(VOSTREL_TESTS)
  add_library(vostrel_test_support INTERFACE)
  target_include_directories(vostrel_test_support INTERFACE ${PROJECT_SOURCE_DIR})
endif()
