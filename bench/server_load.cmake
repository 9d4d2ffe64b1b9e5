# The search server under many connections against Sphinx searchd
# (server_load.sh): searchd's HTTP face, so that wrk loads both. Needs
# libmariadb-dev.
find_path(MARIADB_INCLUDE mariadb/mysql.h)
find_library(MARIADB_LIB mariadb)
if(MARIADB_INCLUDE AND MARIADB_LIB)
  add_executable(sphinx_http_front ${CMAKE_CURRENT_SOURCE_DIR}/sphinx_http_front.cc)
  target_include_directories(sphinx_http_front PRIVATE ${MARIADB_INCLUDE})
  target_link_libraries(sphinx_http_front PRIVATE ${MARIADB_LIB} index_control Threads::Threads)
endif()
