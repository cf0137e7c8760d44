# The EPUB export finds image-store addresses in the book's HTML with PCRE2
# (UTF, Unicode properties) and writes and checks archives through libzip.
pkg_check_modules(QWL_EPUB_DEPS REQUIRED IMPORTED_TARGET libpcre2-8 libzip)
target_link_libraries(qwl_epub PUBLIC PkgConfig::QWL_EPUB_DEPS)
