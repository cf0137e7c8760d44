# The writer's search patterns run on PCRE2 (src/util/regex).
pkg_check_modules(QWL_PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
target_link_libraries(qwl_util PUBLIC PkgConfig::QWL_PCRE2)
