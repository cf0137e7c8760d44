# The image store decodes and encodes PNG, JPEG, WebP and GIF pictures and
# hashes them with SHA-256. giflib ships no pkg-config file, so it is found by
# name.
pkg_check_modules(QWL_IMAGE_CODECS REQUIRED IMPORTED_TARGET libpng zlib libjpeg libwebp libcrypto)
find_library(QWL_GIF_LIBRARY gif REQUIRED)
find_path(QWL_GIF_INCLUDE_DIR gif_lib.h REQUIRED)
target_include_directories(qwl_images PUBLIC ${QWL_GIF_INCLUDE_DIR})
target_link_libraries(qwl_images PUBLIC PkgConfig::QWL_IMAGE_CODECS ${QWL_GIF_LIBRARY})
