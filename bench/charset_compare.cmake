# The code-page detection comparison: ours against uchardet and enca on real
# Russian pages, by encoding and by length, with the cost per document
# against a plain iconv.
find_path(UCHARDET_INCLUDE_DIR uchardet/uchardet.h)
find_library(UCHARDET_LIBRARY NAMES uchardet)
find_path(ENCA_INCLUDE_DIR enca.h)
find_library(ENCA_LIBRARY NAMES enca)
if(TARGET pipeline AND UCHARDET_LIBRARY AND ENCA_LIBRARY)
  add_executable(charset_compare ${CMAKE_CURRENT_SOURCE_DIR}/charset_compare.cc)
  target_link_libraries(charset_compare PRIVATE pipeline ${UCHARDET_LIBRARY} ${ENCA_LIBRARY})
  target_include_directories(charset_compare PRIVATE ${UCHARDET_INCLUDE_DIR} ${ENCA_INCLUDE_DIR})
  target_compile_definitions(charset_compare PRIVATE VOSTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
