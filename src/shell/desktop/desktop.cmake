# quirewell, the desktop program: GTK 3 windows around WebKitGTK 4.1 web
# views, with the shell's modules and the embedded front end.
if(QWL_DESKTOP)
  pkg_check_modules(QWL_DESKTOP_LIBS REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 libsoup-3.0 x11)
  add_executable(quirewell
    ${CMAKE_CURRENT_LIST_DIR}/desktop_main.cpp
    ${CMAKE_CURRENT_LIST_DIR}/desktop_host.cpp
    ${CMAKE_CURRENT_LIST_DIR}/desktop_dialogs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/desktop_opener.cpp)
  target_link_libraries(quirewell PRIVATE qwl_shell_modules PkgConfig::QWL_DESKTOP_LIBS)
  qwl_link_frontend_assets(quirewell)
  # The self-test (`quirewell --self-test`) comes from src/shell/selftest/.

  # The window icons beside the program, as the installed program has them.
  set(QWL_ICON_SOURCE ${CMAKE_SOURCE_DIR}/data/desktop/icons)
  set(QWL_ICON_NAMES 32x32.png 128x128.png 128x128@2x.png)
  set(QWL_ICON_OUTPUTS)
  foreach(icon ${QWL_ICON_NAMES})
    add_custom_command(OUTPUT ${QWL_BIN_DIR}/resources/icons/${icon}
      COMMAND ${CMAKE_COMMAND} -E copy ${QWL_ICON_SOURCE}/${icon} ${QWL_BIN_DIR}/resources/icons/${icon}
      DEPENDS ${QWL_ICON_SOURCE}/${icon})
    list(APPEND QWL_ICON_OUTPUTS ${QWL_BIN_DIR}/resources/icons/${icon})
  endforeach()
  add_custom_target(qwl_desktop_icons ALL DEPENDS ${QWL_ICON_OUTPUTS})
  add_dependencies(quirewell qwl_resources qwl_desktop_icons)

  # Installed as <prefix>/lib/quirewell-<version>/quirewell with resources/
  # beside it, reached through the link lib/quirewell, started through
  # <prefix>/bin/quirewell, and known to the desktop by its
  # .desktop file and icons.
  install(TARGETS quirewell RUNTIME DESTINATION ${QWL_INSTALL_DIR})
  install(FILES ${QWL_ICON_OUTPUTS} DESTINATION ${QWL_INSTALL_DIR}/resources/icons)
  install(CODE "
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
    file(CREATE_LINK ../lib/quirewell/quirewell \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/quirewell\" SYMBOLIC)")
  install(FILES ${CMAKE_SOURCE_DIR}/data/desktop/com.quirewell.app.desktop DESTINATION share/applications)
  install(FILES ${CMAKE_SOURCE_DIR}/data/desktop/com.quirewell.app.metainfo.xml DESTINATION share/metainfo)
  install(FILES ${QWL_ICON_SOURCE}/32x32.png DESTINATION share/icons/hicolor/32x32/apps RENAME com.quirewell.app.png)
  install(FILES ${QWL_ICON_SOURCE}/128x128.png DESTINATION share/icons/hicolor/128x128/apps RENAME com.quirewell.app.png)
  install(FILES ${QWL_ICON_SOURCE}/128x128@2x.png DESTINATION share/icons/hicolor/256x256/apps RENAME com.quirewell.app.png)
endif()
