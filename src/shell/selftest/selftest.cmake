# The desktop program's self-test: a scripted page (desktop_selftest.js,
# linked in as its bytes) that drives the real windows and web views with
# scripted dialog answers. Part of the desktop program.
if(QWL_DESKTOP)
  target_sources(quirewell PRIVATE ${CMAKE_CURRENT_LIST_DIR}/desktop_selftest.cpp)
  qwl_embed(quirewell qwl_desktop_selftest_js ${CMAKE_CURRENT_LIST_DIR}/desktop_selftest.js)
endif()
