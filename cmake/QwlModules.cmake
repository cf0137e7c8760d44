# One library per module of src/, linked as src/layers.txt says.
#
# The layer map is the only list of modules and of what each may use: every
# line `name layer [dep ...]` becomes the target qwl_<name>, built from the
# sources under src/<name>/ (subfolders included), linking qwl_<dep> for each
# name after the layer. A new module therefore needs its folder and its line,
# nothing here. A module without sources of its own (headers only) becomes an
# INTERFACE target that passes its links on.
#
# The hosts (the module `shell`) are programs, not a library: src/shell/*/*.cmake
# builds them and the library of what they share, qwl_shell_modules, which
# links qwl_module_links(shell).
#
# All modules share one include root (src/, so "db/books.h" names the same
# header everywhere) and the generated headers' folder. That a module includes
# only the headers of modules it links is checked by
# tools/checks/check_layers.py (ctest `layers_respected`), which also compares
# the link graph the build ends up with (written to module-links.txt) with the
# map, so a link added by hand elsewhere cannot go unnoticed.

set(QWL_LAYER_MAP ${CMAKE_SOURCE_DIR}/src/layers.txt)
set(QWL_HOST_MODULES shell)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QWL_LAYER_MAP})

# What every module gets: the include roots and the libraries the shared
# headers (util/json.h, util/sqlite.h, util/log.h …) bring along.
add_library(qwl_module_base INTERFACE)
target_include_directories(qwl_module_base INTERFACE ${CMAKE_SOURCE_DIR}/src ${QWL_GEN_DIR})
target_link_libraries(qwl_module_base INTERFACE nlohmann_json::nlohmann_json fmt::fmt PkgConfig::SQLITE3
                      Threads::Threads ${CMAKE_DL_LIBS})

# Reads the map into QWL_MODULES (in map order) and QWL_MODULE_DEPS_<name>.
file(STRINGS ${QWL_LAYER_MAP} _qwl_map_lines)
set(QWL_MODULES)
foreach(_line IN LISTS _qwl_map_lines)
  string(REGEX REPLACE "#.*$" "" _line "${_line}")
  string(STRIP "${_line}" _line)
  if(_line STREQUAL "")
    continue()
  endif()
  string(REGEX REPLACE "[ \t]+" ";" _words "${_line}")
  list(POP_FRONT _words _name _layer)
  list(APPEND QWL_MODULES ${_name})
  set(QWL_MODULE_DEPS_${_name} ${_words})
endforeach()

# qwl_module_links(OUT name): the targets of the modules `name` may use.
function(qwl_module_links out name)
  set(targets)
  foreach(dep IN LISTS QWL_MODULE_DEPS_${name})
    list(APPEND targets qwl_${dep})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Unity batches of one library in even sizes of at most 10 sources. Every
# batch pays for the shared headers once (about three seconds), so a module
# of nine sources is one batch rather than eight and one, and a large one is
# cut evenly; batches much larger than this compile slower per source.
# Done once every source is in (cmake/modules/ adds generated ones).
function(qwl_balance_unity_batches)
  foreach(target IN LISTS QWL_MODULE_TARGETS)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.(cpp|cc|cxx|c)$")
    list(LENGTH sources count)
    math(EXPR batches "(${count} + 9) / 10")
    math(EXPR size "(${count} + ${batches} - 1) / ${batches}")
    set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE ${size})
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL qwl_balance_unity_batches)

set(QWL_MODULE_TARGETS)
foreach(_name IN LISTS QWL_MODULES)
  if(_name IN_LIST QWL_HOST_MODULES)
    continue()
  endif()
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${_name}/*.cpp)
  qwl_module_links(_links ${_name})
  if(_sources)
    add_library(qwl_${_name} STATIC ${_sources})
    target_link_libraries(qwl_${_name} PUBLIC qwl_module_base ${_links})
  else()
    add_library(qwl_${_name} INTERFACE)
    target_link_libraries(qwl_${_name} INTERFACE qwl_module_base ${_links})
  endif()
  list(APPEND QWL_MODULE_TARGETS qwl_${_name})
endforeach()

# The generated command dispatch belongs to the command layer.
target_sources(qwl_lib PRIVATE ${QWL_GEN_DIR}/commands_gen.cpp)

# Everything below the hosts, for the programs that use all of it (the tests,
# the benchmarks): every module, so nothing a test reaches is missing.
add_library(qwl_core INTERFACE)
target_link_libraries(qwl_core INTERFACE ${QWL_MODULE_TARGETS})

# The link graph as the build has it, one line per module: the name, then what
# its library links (for the hosts: the library of what they share, made in
# src/shell/common/). Read by tools/checks/check_layers.py --links.
set(QWL_HOST_LIBRARY_shell qwl_shell_modules)
set(_qwl_links_content)
foreach(_name IN LISTS QWL_MODULES)
  if(_name IN_LIST QWL_HOST_MODULES)
    set(_target ${QWL_HOST_LIBRARY_${_name}})
    set(_prop LINK_LIBRARIES)
  else()
    set(_target qwl_${_name})
    get_target_property(_type ${_target} TYPE)
    if(_type STREQUAL "INTERFACE_LIBRARY")
      set(_prop INTERFACE_LINK_LIBRARIES)
    else()
      set(_prop LINK_LIBRARIES)
    endif()
  endif()
  string(APPEND _qwl_links_content "${_name} $<JOIN:$<TARGET_PROPERTY:${_target},${_prop}>, >\n")
endforeach()
set(QWL_MODULE_LINKS_FILE ${CMAKE_BINARY_DIR}/module-links.txt)
file(GENERATE OUTPUT ${QWL_MODULE_LINKS_FILE} CONTENT "${_qwl_links_content}")
