# The Liberation Serif 2.1.5 faces (Debian fonts-liberation2) are compiled into
# the program once: the manuscript PDF embeds them and typesetting reads them.
# fonts-liberation (1.07) ships other files under the same names, so each file
# is checked by its size before it is linked in.
enable_language(ASM)
set(QWL_LIBERATION2_DIR /usr/share/fonts/truetype/liberation2 CACHE PATH "Folder of the Liberation 2 faces")
foreach(face_size IN ITEMS "Regular:393576" "Bold:370096" "Italic:375632" "BoldItalic:376772")
  string(REPLACE ":" ";" pair ${face_size})
  list(GET pair 0 face)
  list(GET pair 1 want)
  set(file ${QWL_LIBERATION2_DIR}/LiberationSerif-${face}.ttf)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "${file} is missing: install fonts-liberation2 (scripts/setup)")
  endif()
  file(SIZE ${file} got)
  if(NOT got EQUAL want)
    message(FATAL_ERROR "${file} has ${got} bytes, not ${want}: it is not Liberation Serif 2.1.5")
  endif()
  string(TOLOWER ${face} lower)
  qwl_embed(qwl_fonts qwl_font_liberation_serif_${lower} ${file})
endforeach()

# The manuscript PDF's layout writer draws with cairo over FreeType.
pkg_check_modules(QWL_PDF_LAYOUT REQUIRED IMPORTED_TARGET cairo cairo-ft cairo-pdf freetype2)
target_link_libraries(qwl_pdf_layout PUBLIC PkgConfig::QWL_PDF_LAYOUT)
