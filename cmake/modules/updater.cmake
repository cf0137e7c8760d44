# The self-update module: libcurl for the transfers, libsodium for the
# minisign signatures. Its three settings are fixed when the program is built;
# without an endpoint the program never looks for updates.
pkg_check_modules(QWL_UPDATER_DEPS REQUIRED IMPORTED_TARGET libsodium libcurl)
target_link_libraries(qwl_updater PUBLIC PkgConfig::QWL_UPDATER_DEPS)

set(QWL_UPDATE_ENDPOINT "" CACHE STRING "HTTPS address of the update manifest (…/latest.json); empty: no updates")
set(QWL_UPDATE_PUBKEY
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMzkzNzM3NzU4ODRBQTc1RApSV1JkcDBxSWRUYzNPUWU2VnFmUnpNNDE1YkFqUjZmbE5DcnhSM2o3VDB4VldycE43N1gyb25qMAo="
    CACHE STRING "minisign public key that signs update packages: the key file as one line of Base64")
set(QWL_DOWNLOAD_PAGE "https://quirewell.app/download" CACHE STRING "the page where the installer can be downloaded by hand")
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/updater/settings.cpp PROPERTIES COMPILE_DEFINITIONS
  "QWL_UPDATE_ENDPOINT=\"${QWL_UPDATE_ENDPOINT}\";QWL_UPDATE_PUBKEY=\"${QWL_UPDATE_PUBKEY}\";QWL_DOWNLOAD_PAGE=\"${QWL_DOWNLOAD_PAGE}\"")
