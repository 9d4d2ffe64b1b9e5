# The fact-extraction benchmark loads libqav.so and morph.so by file name.
if(TARGET Qav AND TARGET Pelgor)
  add_executable(qav_bench ${CMAKE_CURRENT_SOURCE_DIR}/qav_bench.cc)
  add_dependencies(qav_bench Qav Pelgor)
  target_link_libraries(qav_bench PRIVATE facts ${CMAKE_DL_LIBS})
  target_include_directories(qav_bench PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(qav_bench PRIVATE QAV_SO="$<TARGET_FILE:Qav>"
                                               MORPH_SO="$<TARGET_FILE:Pelgor>")
endif()

# The XML assembly of one large document against the extractors that feed it.
if(TARGET facts)
  add_executable(qav_xml_bench ${CMAKE_CURRENT_SOURCE_DIR}/qav_xml_bench.cc)
  target_link_libraries(qav_xml_bench PRIVATE facts)
  target_include_directories(qav_xml_bench PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(qav_xml_bench PRIVATE VOSTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()

# The speech and pronoun scans on documents of growing size.
if(TARGET facts)
  add_executable(qav_speech_bench ${CMAKE_CURRENT_SOURCE_DIR}/qav_speech_bench.cc)
  target_link_libraries(qav_speech_bench PRIVATE facts)
  target_include_directories(qav_speech_bench PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(qav_speech_bench PRIVATE VOSTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()

# The sentiment, aspect and marker scorers on documents of growing size.
if(TARGET facts)
  add_executable(qav_sentiment_bench ${CMAKE_CURRENT_SOURCE_DIR}/qav_sentiment_bench.cc)
  target_link_libraries(qav_sentiment_bench PRIVATE facts)
  target_include_directories(qav_sentiment_bench PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(qav_sentiment_bench PRIVATE
    VOSTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()

# ProcQAV_NDX on one growing document, with and without the thematic result.
if(TARGET Qav AND TARGET Pelgor AND TARGET thematic)
  add_executable(qav_scale_bench ${CMAKE_CURRENT_SOURCE_DIR}/qav_scale_bench.cc)
  add_dependencies(qav_scale_bench Qav Pelgor)
  target_link_libraries(qav_scale_bench PRIVATE thematic ${CMAKE_DL_LIBS})
  target_include_directories(qav_scale_bench PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(qav_scale_bench PRIVATE QAV_SO="$<TARGET_FILE:Qav>"
                                                     MORPH_SO="$<TARGET_FILE:Pelgor>")
endif()
