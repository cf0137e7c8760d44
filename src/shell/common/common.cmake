# The shell's modules (file system, dialogs, opener, process, windows, events,
# the permission table, in modules/, and their dispatch generated from the
# command table) and the host-neutral pieces every host
# shares (common/). The unit tests link them too. They use what the line of
# `shell` in src/layers.txt names.
pkg_check_modules(QWL_GIO REQUIRED IMPORTED_TARGET gio-2.0)
file(GLOB QWL_SHELL_MODULE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/modules/*.cpp)
add_library(qwl_shell_modules STATIC
  ${QWL_SHELL_MODULE_SOURCES}
  ${QWL_GEN_DIR}/module_commands_gen.h
  ${QWL_GEN_DIR}/module_commands_gen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_descriptor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_events.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scripted_dialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/loopback_backends.cpp
  ${CMAKE_CURRENT_LIST_DIR}/content_policy.cpp)
qwl_module_links(QWL_SHELL_LINKS shell)
target_link_libraries(qwl_shell_modules PUBLIC ${QWL_SHELL_LINKS} PkgConfig::QWL_GIO)

function(_qwl_shell_modules_link_tests)
  if(TARGET qwl_tests)
    target_link_libraries(qwl_tests PRIVATE qwl_shell_modules)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _qwl_shell_modules_link_tests)
