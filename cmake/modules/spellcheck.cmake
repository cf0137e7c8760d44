# The US and British dictionaries are made the same way at build time from
# Debian's scowl word lists, our list of accented spellings and Debian's
# hunspell-en-us affixes (tools/gen/build_dictionaries.py, which needs munch from
# hunspell-tools) and compiled into the program; nuspell parses them.
set(QWL_DICT_DIR ${QWL_GEN_DIR}/dictionaries)
set(QWL_DICT_FILES ${QWL_DICT_DIR}/en_US.aff ${QWL_DICT_DIR}/en_US.dic ${QWL_DICT_DIR}/en_GB.aff
    ${QWL_DICT_DIR}/en_GB.dic ${QWL_DICT_DIR}/en_US.words ${QWL_DICT_DIR}/en_GB.words)
add_custom_command(
  OUTPUT ${QWL_DICT_FILES}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gen/build_dictionaries.py ${QWL_DICT_DIR}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/gen/build_dictionaries.py ${CMAKE_SOURCE_DIR}/data/spelling/accented_words.txt
          /usr/share/hunspell/en_US.aff /usr/share/hunspell/en_US.dic /usr/share/dict/scowl/english-words.70
  COMMENT "Building the spelling dictionaries")
add_custom_target(qwl_dictionaries DEPENDS ${QWL_DICT_FILES})
add_dependencies(qwl_spellcheck qwl_dictionaries)
foreach(pair IN ITEMS "en_us_aff:en_US.aff" "en_us_dic:en_US.dic" "en_gb_aff:en_GB.aff" "en_gb_dic:en_GB.dic")
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 symbol)
  list(GET pair 1 file)
  qwl_embed(qwl_spellcheck qwl_dict_${symbol} ${QWL_DICT_DIR}/${file})
endforeach()

pkg_check_modules(QWL_NUSPELL REQUIRED IMPORTED_TARGET nuspell)
target_link_libraries(qwl_spellcheck PUBLIC PkgConfig::QWL_NUSPELL)
