# The web front end: built by npm into this build folder, then packed (every
# file Brotli-compressed) into one table that the host programs embed. With
# QWL_FRONTEND off a one-page placeholder table is packed instead, so the hosts
# still link and serve something honest.
find_program(QWL_BROTLI_PROGRAM brotli REQUIRED)

set(QWL_FRONTEND_SRC ${CMAKE_SOURCE_DIR}/frontend)
set(QWL_FRONTEND_OUT ${CMAKE_BINARY_DIR}/frontend/build)
set(QWL_FRONTEND_BLOB ${QWL_GEN_DIR}/frontend_assets.bin)

if(QWL_FRONTEND)
  find_program(QWL_NPM_PROGRAM npm REQUIRED)
  file(GLOB_RECURSE QWL_FRONTEND_INPUTS CONFIGURE_DEPENDS
       ${QWL_FRONTEND_SRC}/src/*
       ${QWL_FRONTEND_SRC}/static/*)
  list(FILTER QWL_FRONTEND_INPUTS EXCLUDE REGEX "/(commands|defaults)\\.gen\\.ts$")
  set(QWL_FRONTEND_STAMP ${CMAKE_BINARY_DIR}/frontend/build.stamp)
  # SvelteKit's working folder must stay inside frontend/ (its server-side
  # output resolves packages from frontend/node_modules); one per build folder.
  string(MD5 _qwl_build_hash ${CMAKE_BINARY_DIR})
  string(SUBSTRING ${_qwl_build_hash} 0 10 _qwl_build_hash)
  set(QWL_FRONTEND_WORK ${QWL_FRONTEND_SRC}/.svelte-kit/build-${_qwl_build_hash})
  add_custom_command(
    OUTPUT ${QWL_FRONTEND_STAMP}
    COMMAND ${CMAKE_SOURCE_DIR}/tools/gen/build_frontend.sh ${QWL_FRONTEND_SRC} ${QWL_FRONTEND_OUT}
            ${QWL_FRONTEND_WORK}
    COMMAND ${CMAKE_COMMAND} -E touch ${QWL_FRONTEND_STAMP}
    DEPENDS ${QWL_FRONTEND_INPUTS}
            ${QWL_FRONTEND_SRC}/package.json ${QWL_FRONTEND_SRC}/package-lock.json
            ${QWL_FRONTEND_SRC}/svelte.config.js ${QWL_FRONTEND_SRC}/vite.config.ts
            ${QWL_FRONTEND_SRC}/tsconfig.json
            ${QWL_COMMAND_TABLE} ${CMAKE_SOURCE_DIR}/src/lib/command_records.json
            ${CMAKE_SOURCE_DIR}/tools/gen/gen_commands.py ${CMAKE_SOURCE_DIR}/tools/gen/command_types.py
            ${CMAKE_SOURCE_DIR}/src/format/profile_defaults.json ${CMAKE_SOURCE_DIR}/tools/gen/gen_profile_defaults.py
            ${CMAKE_SOURCE_DIR}/tools/gen/build_frontend.sh
    COMMENT "Building the web front end"
    USES_TERMINAL)
  add_custom_command(
    OUTPUT ${QWL_FRONTEND_BLOB}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gen/pack_assets.py ${QWL_FRONTEND_OUT} ${QWL_FRONTEND_BLOB}
            --brotli ${QWL_BROTLI_PROGRAM}
    DEPENDS ${QWL_FRONTEND_STAMP} ${CMAKE_SOURCE_DIR}/tools/gen/pack_assets.py
    COMMENT "Packing the front end's files")
else()
  add_custom_command(
    OUTPUT ${QWL_FRONTEND_BLOB}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gen/pack_assets.py --placeholder ${QWL_FRONTEND_BLOB}
            --brotli ${QWL_BROTLI_PROGRAM}
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/gen/pack_assets.py
    COMMENT "Packing the placeholder front end")
endif()
add_custom_target(qwl_frontend_assets ALL DEPENDS ${QWL_FRONTEND_BLOB})
