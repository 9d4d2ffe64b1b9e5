# thes_tables: the thesaurus's Paradox tables from a thesaurus source file
# (thematic/tools/make_vocs.py writes it beside the vocabulary), written
# with pxlib, a real Paradox writer. The test-only table fixtures share its
# table helper (core/tools/px_table.h).
find_library(PXLIB_LIBRARY NAMES px)
find_path(PXLIB_INCLUDE_DIR paradox.h)
if(PXLIB_LIBRARY AND PXLIB_INCLUDE_DIR)
  add_executable(thes_tables ${CMAKE_CURRENT_SOURCE_DIR}/tools/thes_tables.cc)
  target_include_directories(thes_tables PRIVATE ${PXLIB_INCLUDE_DIR} ${PROJECT_BINARY_DIR}/include_views/core)
  target_link_libraries(thes_tables PRIVATE ${PXLIB_LIBRARY})
else()
  message(WARNING "pxlib not found: the thesaurus tables cannot be written (scripts/setup.sh installs pxlib-dev)")
endif()
if(TARGET thes_tables AND VOSTREL_TESTS AND TARGET core_tests)
  add_dependencies(core_tests thes_tables)
  target_compile_definitions(core_tests PRIVATE THES_TABLES_TOOL="$<TARGET_FILE:thes_tables>")
endif()
