# Manuscript import reads ZIP packages through libzip (src/util/zip_reader) and
# matches its chapter-heading pattern with ICU's regular expressions (icu-i18n).
pkg_check_modules(QWL_IMPORT_DEPS REQUIRED IMPORTED_TARGET libzip icu-i18n icu-uc)
target_link_libraries(qwl_import PUBLIC PkgConfig::QWL_IMPORT_DEPS)
