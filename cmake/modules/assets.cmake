# The embedded front end: lookups decode Brotli streams at run time.
# The packed table is linked in through an assembler .incbin (QwlEmbed.cmake);
# the language has to be enabled at file scope, not inside that helper.
enable_language(ASM)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
target_link_libraries(qwl_assets PUBLIC PkgConfig::BROTLIDEC)

# qwl_link_frontend_assets(TARGET): embeds the packed front end (see
# frontend.cmake) into a host program and gives it embedded_assets()
# (src/shell/common/embedded_assets.h). Every host that serves the pages calls this.
function(qwl_link_frontend_assets target)
  qwl_embed(${target} qwl_frontend_assets_blob ${QWL_FRONTEND_BLOB})
  target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src/shell/common/embedded_assets.cpp)
  add_dependencies(${target} qwl_frontend_assets)
endfunction()

# The asset tests build their own small tables and need an encoder for them;
# the programs never compress. Linked once the test program exists.
pkg_check_modules(BROTLIENC IMPORTED_TARGET libbrotlienc)
function(_qwl_assets_link_tests)
  if(TARGET qwl_tests AND TARGET PkgConfig::BROTLIENC)
    target_link_libraries(qwl_tests PRIVATE PkgConfig::BROTLIENC)
    target_compile_definitions(qwl_tests PRIVATE QWL_HAVE_BROTLIENC=1)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _qwl_assets_link_tests)
