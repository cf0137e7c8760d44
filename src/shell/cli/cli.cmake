# quirewell-cli: `call`, `run`, `doc` and the other subcommands, one source
# each (cli_<name>.cpp registers itself); `serve` runs the loopback host that
# src/shell/loopback/loopback.cmake adds.
file(GLOB QWL_CLI_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/cli_*.cpp)
add_executable(quirewell-cli ${QWL_CLI_SOURCES})
target_link_libraries(quirewell-cli PRIVATE qwl_shell_modules)
add_dependencies(quirewell-cli qwl_resources)
