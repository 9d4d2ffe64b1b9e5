# Report rendering: the fragment blocks and groups of a report written in
# XML, JSON and HTML against a bare append of the same bytes and against
# real writers of the same groups, libxml2's xmlTextWriter and RapidJSON's
# Writer (report_render_bench.cc, report_render_peers.cc). Either peer is
# left out, and said so in the output, when its Debian package is missing.
if(TARGET reports)
  add_executable(report_render_bench ${CMAKE_CURRENT_SOURCE_DIR}/report_render_bench.cc
                                     ${CMAKE_CURRENT_SOURCE_DIR}/report_render_peers.cc)
  target_link_libraries(report_render_bench PRIVATE reports index_test_support)
  target_include_directories(report_render_bench PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(report_render_bench PRIVATE VOSTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  find_package(LibXml2 QUIET)
  if(LibXml2_FOUND)
    target_link_libraries(report_render_bench PRIVATE LibXml2::LibXml2)
    target_compile_definitions(report_render_bench PRIVATE VOSTREL_XML_PEER)
  else()
    message(STATUS "report_render_bench: libxml2 not found, no XML peer")
  endif()
  find_path(RAPIDJSON_INCLUDE_DIR rapidjson/writer.h)
  if(RAPIDJSON_INCLUDE_DIR)
    target_include_directories(report_render_bench SYSTEM PRIVATE ${RAPIDJSON_INCLUDE_DIR})
    target_compile_definitions(report_render_bench PRIVATE VOSTREL_JSON_PEER)
  else()
    message(STATUS "report_render_bench: RapidJSON not found, no JSON peer")
  endif()
endif()
