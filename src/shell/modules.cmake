# The shell's modules (file system, dialogs, opener, process, windows, events,
# the permission table) and the other host-neutral pieces every host shares.
# The unit tests link them too.
pkg_check_modules(QWL_GIO REQUIRED IMPORTED_TARGET gio-2.0)
file(GLOB QWL_SHELL_MODULE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/modules/*.cpp)
add_library(qwl_shell_modules STATIC
  ${QWL_SHELL_MODULE_SOURCES}
  ${CMAKE_SOURCE_DIR}/src/shell/host_descriptor.cpp
  ${CMAKE_SOURCE_DIR}/src/shell/window_events.cpp
  ${CMAKE_SOURCE_DIR}/src/shell/scripted_dialogs.cpp
  ${CMAKE_SOURCE_DIR}/src/shell/loopback_backends.cpp
  ${CMAKE_SOURCE_DIR}/src/shell/content_policy.cpp)
target_link_libraries(qwl_shell_modules PUBLIC qwl_core PkgConfig::QWL_GIO)

function(_qwl_shell_modules_link_tests)
  if(TARGET qwl_tests)
    target_link_libraries(qwl_tests PRIVATE qwl_shell_modules)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _qwl_shell_modules_link_tests)
