# Orvenmail.so: our mail parser, which the fact library loads from the
# "SGN_EXT" vocabulary folder by its absolute path. No dependencies.
add_library(Orvenmail SHARED ${CMAKE_CURRENT_SOURCE_DIR}/orvenmail/orvenmail.cc)
set_target_properties(Orvenmail PROPERTIES
  PREFIX ""
  OUTPUT_NAME "Orvenmail"
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
if(TARGET facts_tests)
  add_dependencies(facts_tests Orvenmail)
  target_compile_definitions(facts_tests PRIVATE ORVENMAIL_SO="$<TARGET_FILE:Orvenmail>")
endif()

# A parser without mail_delete_result, for the binding's tests.
if(TARGET facts_tests)
  add_library(orvenmail_half SHARED ${CMAKE_CURRENT_SOURCE_DIR}/orvenmail/testing/half_parser.cc)
  set_target_properties(orvenmail_half PROPERTIES PREFIX "" OUTPUT_NAME "orvenmail_half"
    CXX_VISIBILITY_PRESET hidden)
  add_dependencies(facts_tests orvenmail_half)
  target_compile_definitions(facts_tests PRIVATE
    ORVENMAIL_HALF_SO="$<TARGET_FILE:orvenmail_half>")
endif()
