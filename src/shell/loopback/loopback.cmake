# The loopback host of quirewell-cli (`serve`): libsoup's HTTP server on
# 127.0.0.1 plus the embedded front end.
pkg_check_modules(LIBSOUP3 REQUIRED IMPORTED_TARGET libsoup-3.0)
target_sources(quirewell-cli PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/loopback_host.cpp)
target_link_libraries(quirewell-cli PRIVATE qwl_shell_modules PkgConfig::LIBSOUP3)
qwl_link_frontend_assets(quirewell-cli)
