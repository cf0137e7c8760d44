# The typesetting engine: the Node helper that drives Typst (typst-helper/),
# poppler-glib and cairo for the page SVG, libcurl and libarchive for packages,
# and the four Liberation Serif faces compiled into the program.
enable_language(ASM)
pkg_check_modules(QWL_FORMAT_LIBS REQUIRED IMPORTED_TARGET poppler-glib cairo-svg libcurl libarchive zlib)
target_link_libraries(qwl_core PUBLIC PkgConfig::QWL_FORMAT_LIBS)

set(QWL_LIBERATION_DIR /usr/share/fonts/truetype/liberation2 CACHE PATH "Liberation Serif 2.1.5 fonts")
foreach(face_size Regular:393576 Bold:370096 Italic:375632 BoldItalic:376772)
  string(REPLACE ":" ";" face_size ${face_size})
  list(GET face_size 0 face)
  list(GET face_size 1 size)
  set(file ${QWL_LIBERATION_DIR}/LiberationSerif-${face}.ttf)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "${file} is missing (Debian package fonts-liberation2; scripts/setup installs it)")
  endif()
  file(SIZE ${file} actual)
  if(NOT actual EQUAL size)
    message(FATAL_ERROR "${file} has ${actual} bytes, not the ${size} of Liberation Serif 2.1.5")
  endif()
  string(TOLOWER ${face} lower)
  qwl_embed(qwl_core qwl_font_liberation_serif_${lower} ${file})
endforeach()

# The helper runs from resources/typst-helper beside the programs: a link to
# the source folder in the build tree, a copy when installed.
file(MAKE_DIRECTORY ${QWL_BIN_DIR}/resources)
file(CREATE_LINK ${CMAKE_SOURCE_DIR}/typst-helper ${QWL_BIN_DIR}/resources/typst-helper SYMBOLIC)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/typst-helper/ DESTINATION lib/quirewell/resources/typst-helper
        PATTERN "package-lock.json" EXCLUDE)
