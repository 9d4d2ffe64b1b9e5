# Include views: a library is compiled against a view of the tree, a folder
# of links that holds only its own folder and those of the project libraries
# it depends on (DEPS, transitively), never the whole repository root. An
# include of "<folder>/..." of a library it has not declared therefore fails
# to compile, as the layers require; headers are still included by their path
# from the root ("core/stream.h"). The view is a PUBLIC include path: what a
# dependent sees through it, it may see anyway, since the dependent's own
# view holds the same libraries. Views are laid out when the whole tree has
# been read, so the order in which folders are added does not matter.
set_property(GLOBAL PROPERTY VOSTREL_LIBRARIES "")

function(vostrel_lay_out_views)
  get_property(libraries GLOBAL PROPERTY VOSTREL_LIBRARIES)
  foreach(lib IN LISTS libraries)
    # Folders of the library and of everything it depends on.
    set(folders "")
    set(todo ${lib})
    while(todo)
      list(POP_FRONT todo current)
      if(current IN_LIST folders)
        continue()
      endif()
      list(APPEND folders ${current})
      get_property(deps GLOBAL PROPERTY VOSTREL_DEPS_${current})
      foreach(dep IN LISTS deps)
        if(dep IN_LIST libraries)
          list(APPEND todo ${dep})
        endif()
      endforeach()
    endwhile()
    # A library in a nested folder (index_text in index/text/) is seen
    # through the top folder that holds it.
    set(tops "")
    foreach(folder IN LISTS folders)
      get_property(top GLOBAL PROPERTY VOSTREL_FOLDER_${folder})
      list(APPEND tops ${top})
    endforeach()
    list(REMOVE_DUPLICATES tops)
    set(view ${PROJECT_BINARY_DIR}/include_views/${lib})
    file(REMOVE_RECURSE ${view})
    file(MAKE_DIRECTORY ${view})
    foreach(top IN LISTS tops)
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${top} ${view}/${top} SYMBOLIC)
    endforeach()
    # The export headers the library binds by name, each alone.
    get_property(headers GLOBAL PROPERTY VOSTREL_EXPORT_HEADERS_${lib})
    foreach(header IN LISTS headers)
      string(REGEX REPLACE "/.*" "" top "${header}")
      if(top IN_LIST tops)
        continue()
      endif()
      get_filename_component(folder ${view}/${header} DIRECTORY)
      file(MAKE_DIRECTORY ${folder})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${header} ${view}/${header} SYMBOLIC)
    endforeach()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL vostrel_lay_out_views)

# vostrel_export_headers(NAME header...)
#
# A host that binds a shared library with dlopen and dlsym takes the
# function types from that library's own plain C export header
# ("facts/qav_api.h") instead of repeating them. The header alone, not its
# folder, joins the include view of the library NAME; scripts/check_layers.sh
# reads these lines and accepts the includes when the library lies on a lower
# layer.
function(vostrel_export_headers name)
  set_property(GLOBAL APPEND PROPERTY VOSTREL_EXPORT_HEADERS_${name} ${ARGN})
endfunction()

# vostrel_library(NAME [DEPS lib...] [TEST_DEPS lib...])
#
# Builds the static library NAME from every NAME/*.cc (internal/ included) and,
# when tests are on, one test binary NAME_tests from NAME/tests/*_test.cc,
# registered with CTest. Test binaries run with their folder's testdata/ and
# the repository root in the environment. NAME is the folder's name, or for a
# library in a nested folder a name of its own (index_text in index/text/),
# which belongs to the layer of its top folder.
function(vostrel_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY VOSTREL_LIBRARIES ${name})
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" top "${rel}")
  set_property(GLOBAL PROPERTY VOSTREL_FOLDER_${name} ${top})
  set_property(GLOBAL PROPERTY VOSTREL_DEPS_${name} ${ARG_DEPS})
  set(view ${PROJECT_BINARY_DIR}/include_views/${name})
  file(GLOB srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cc ${CMAKE_CURRENT_SOURCE_DIR}/internal/*.cc)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${view})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    # A folder whose code is all in headers so far.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${view})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
  if(VOSTREL_TESTS)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cc)
    if(tests)
      add_executable(${name}_tests ${tests})
      target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS}
                            GTest::gtest GTest::gtest_main Threads::Threads)
      target_compile_definitions(${name}_tests PRIVATE
        VOSTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        VOSTREL_BINARY_DIR="${PROJECT_BINARY_DIR}"
        TESTDATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/testdata")
      add_test(NAME ${name}_tests COMMAND ${name}_tests)
      set_tests_properties(${name}_tests PROPERTIES
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} TIMEOUT 1200)
    endif()
  endif()
endfunction()
