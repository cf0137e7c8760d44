# The built-in word palette: its text source under data/palette/ becomes the
# bytes of its texts, linked in as they are, and small tables that say where
# each text lies (a C++ literal per phrase took long to compile).
file(GLOB QWL_PALETTE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/palette/*.txt)
add_custom_command(
  OUTPUT ${QWL_GEN_DIR}/palette_content_gen.cpp ${QWL_GEN_DIR}/palette_content.bin
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gen/gen_palette.py
          ${CMAKE_SOURCE_DIR}/data/palette ${QWL_GEN_DIR}/palette_content_gen.cpp ${QWL_GEN_DIR}/palette_content.bin
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/gen/gen_palette.py ${QWL_PALETTE_SOURCES}
  COMMENT "Generating the built-in word palette")
target_sources(qwl_palettes PRIVATE ${QWL_GEN_DIR}/palette_content_gen.cpp)
enable_language(ASM)
qwl_embed(qwl_palettes qwl_palette_text ${QWL_GEN_DIR}/palette_content.bin)
