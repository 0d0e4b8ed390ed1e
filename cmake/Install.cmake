# Linux stands in for the Windows executable resources with a desktop entry
# and the emblem as the application icon.
include(GNUInstallDirs)
install(TARGETS quorvalen-launcher RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
configure_file(${CMAKE_SOURCE_DIR}/packaging/quorvalen-launcher.desktop.in
  ${CMAKE_BINARY_DIR}/quorvalen-launcher.desktop @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/quorvalen-launcher.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications RENAME ${QVL_IDENTIFIER}.desktop)
install(FILES ${QVL_PAGE_OUT}/dist/assets/images/logo.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/pixmaps RENAME ${QVL_IDENTIFIER}.png)
