# The utilities read ZIP packages through libzip (src/util/zip_reader) and
# fold, case and break Unicode text with ICU (src/util/unicode); the search
# patterns' PCRE2 comes from regex.cmake.
pkg_check_modules(QWL_UTIL_DEPS REQUIRED IMPORTED_TARGET libzip icu-uc)
target_link_libraries(qwl_util PUBLIC PkgConfig::QWL_UTIL_DEPS)
