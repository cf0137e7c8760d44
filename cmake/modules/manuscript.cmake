# The word rule of src/manuscript reads Unicode properties from ICU.
pkg_check_modules(QWL_MANUSCRIPT_ICU REQUIRED IMPORTED_TARGET icu-uc)
target_link_libraries(qwl_manuscript PUBLIC PkgConfig::QWL_MANUSCRIPT_ICU)
