# The typesetting engine: the Node helper that drives Typst (typst-helper/),
# poppler-glib and cairo for the page SVG, libcurl and libarchive for packages,
# fontconfig and FreeType for the list of installed font families.
pkg_check_modules(QWL_FORMAT_LIBS REQUIRED IMPORTED_TARGET poppler-glib cairo-svg libcurl libarchive zlib
                  fontconfig freetype2 icu-uc)
target_link_libraries(qwl_core PUBLIC PkgConfig::QWL_FORMAT_LIBS)

# The Liberation Serif faces come from cmake/modules/fonts.cmake (src/fonts).

# The helper runs from resources/typst-helper beside the programs: a link to
# the source folder in the build tree, a copy when installed.
file(MAKE_DIRECTORY ${QWL_BIN_DIR}/resources)
file(CREATE_LINK ${CMAKE_SOURCE_DIR}/typst-helper ${QWL_BIN_DIR}/resources/typst-helper SYMBOLIC)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/typst-helper/ DESTINATION ${QWL_INSTALL_DIR}/resources/typst-helper
        PATTERN "package-lock.json" EXCLUDE)
