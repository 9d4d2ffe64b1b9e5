# The search server under many connections against Sphinx searchd
# (server_load.sh): the SphinxQL load generator. Needs libmariadb-dev.
find_path(MARIADB_INCLUDE mariadb/mysql.h)
find_library(MARIADB_LIB mariadb)
if(MARIADB_INCLUDE AND MARIADB_LIB)
  add_executable(sphinxql_load ${CMAKE_CURRENT_SOURCE_DIR}/sphinxql_load.cc)
  target_include_directories(sphinxql_load PRIVATE ${MARIADB_INCLUDE})
  target_link_libraries(sphinxql_load PRIVATE ${MARIADB_LIB} Threads::Threads)
endif()
