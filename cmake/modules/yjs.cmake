# The oracle check of the document reader: compares it with the JavaScript
# library on cases written by tools/oracles/yjs-oracle/gen.mjs (scripts/test.d/20-yjs-oracle).
if(QWL_TESTS)
  add_executable(yjs_oracle_check ${CMAKE_SOURCE_DIR}/tools/oracles/yjs-oracle/check.cpp)
  target_include_directories(yjs_oracle_check PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(yjs_oracle_check PRIVATE qwl_core)
endif()
