# The thesaurus: WordNet 3.0 from Debian's wordnet-base. Its data, index and
# exception files (about 28 MB of text) are compressed with zstd at build time
# and linked in, so the program carries about 6.5 MB and unpacks them only when
# the first synonym request builds the index. Our own supplementary list joins
# them as it is.
set(QWL_WORDNET_DIR /usr/share/wordnet CACHE PATH "Folder of the WordNet 3.0 database files")
find_program(QWL_ZSTD zstd REQUIRED)
pkg_check_modules(QWL_LIBZSTD REQUIRED IMPORTED_TARGET libzstd)
target_link_libraries(qwl_wordnet PUBLIC PkgConfig::QWL_LIBZSTD)

file(MAKE_DIRECTORY ${QWL_GEN_DIR}/wordnet)
foreach(pos IN ITEMS noun verb adj adv)
  foreach(kind IN ITEMS data index exc)
    if(kind STREQUAL "exc")
      set(name ${pos}.exc)
    else()
      set(name ${kind}.${pos})
    endif()
    set(src ${QWL_WORDNET_DIR}/${name})
    if(NOT EXISTS ${src})
      message(FATAL_ERROR "${src} is missing: install wordnet-base (scripts/setup)")
    endif()
    set(out ${QWL_GEN_DIR}/wordnet/${name}.zst)
    add_custom_command(
      OUTPUT ${out}
      COMMAND ${QWL_ZSTD} -q -f -19 ${src} -o ${out}
      DEPENDS ${src}
      COMMENT "Compressing WordNet ${name}")
    qwl_embed(qwl_wordnet qwl_wordnet_${kind}_${pos} ${out})
  endforeach()
endforeach()
qwl_embed(qwl_wordnet qwl_wordnet_supplement ${CMAKE_SOURCE_DIR}/data/thesaurus_supplement.txt)
