# The typesetting engine: the Node helper that drives Typst (typst-helper/),
# poppler-glib and cairo for the page SVG, libcurl and libarchive for packages,
# fontconfig and FreeType for the list of installed font families.
pkg_check_modules(QWL_FORMAT_LIBS REQUIRED IMPORTED_TARGET poppler-glib cairo-svg libcurl libarchive zlib
                  fontconfig freetype2 icu-uc)
target_link_libraries(qwl_format PUBLIC PkgConfig::QWL_FORMAT_LIBS)

# The Liberation Serif faces come from cmake/modules/fonts.cmake (src/fonts).

# The helper runs from resources/typst-helper beside the programs: a link to
# the source folder in the build tree, a copy when installed.
file(MAKE_DIRECTORY ${QWL_BIN_DIR}/resources)
file(CREATE_LINK ${CMAKE_SOURCE_DIR}/typst-helper ${QWL_BIN_DIR}/resources/typst-helper SYMBOLIC)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/typst-helper/ DESTINATION ${QWL_INSTALL_DIR}/resources/typst-helper
        PATTERN "package-lock.json" EXCLUDE)

# The defaults of the format-profile settings documents, declared once in
# src/format/profile_defaults.json: constants for the typesetting source here,
# and the front end's defaults.gen.ts (written by its "gen" script).
set(QWL_PROFILE_DEFAULTS ${CMAKE_SOURCE_DIR}/src/format/profile_defaults.json)
add_custom_command(
  OUTPUT ${QWL_GEN_DIR}/profile_defaults_gen.h
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gen/gen_profile_defaults.py cpp ${QWL_PROFILE_DEFAULTS}
          ${QWL_GEN_DIR}/profile_defaults_gen.h
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/gen/gen_profile_defaults.py ${QWL_PROFILE_DEFAULTS}
  COMMENT "Generating the format-profile defaults")
target_sources(qwl_format PRIVATE ${QWL_GEN_DIR}/profile_defaults_gen.h)
