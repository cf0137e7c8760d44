# The built-in word palette: its text source under data/palette/ becomes
# constant tables compiled into the core.
file(GLOB QWL_PALETTE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/palette/*.txt)
add_custom_command(
  OUTPUT ${QWL_GEN_DIR}/palette_content_gen.cpp
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gen_palette.py
          ${CMAKE_SOURCE_DIR}/data/palette ${QWL_GEN_DIR}/palette_content_gen.cpp
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/gen_palette.py ${QWL_PALETTE_SOURCES}
  COMMENT "Generating the built-in word palette")
target_sources(qwl_core PRIVATE ${QWL_GEN_DIR}/palette_content_gen.cpp)
