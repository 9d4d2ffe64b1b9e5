# The search server's HTTP answers against a bare cpp-httplib handler (server_http.sh).
add_executable(bare_http_server ${CMAKE_CURRENT_SOURCE_DIR}/bare_http_server.cc)
target_link_libraries(bare_http_server PRIVATE index_control Threads::Threads)
