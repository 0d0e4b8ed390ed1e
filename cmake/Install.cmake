# Linux stands in for the Windows executable resources with a desktop entry
# and the emblem as the application icon.
include(GNUInstallDirs)
install(TARGETS quorvalen-launcher RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${QVL_PAGE_OUT}/dist/assets/images/logo.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/pixmaps RENAME ${QVL_IDENTIFIER}.png)

# The entry names the executable and the icon by absolute path: a menu's PATH
# may not hold the prefix's bin folder, and icon themes look in no prefix's
# pixmaps but the system's. The prefix may be given only at install time
# (`cmake --install --prefix`), so the entry is written then.
# Written in the build folder first, then installed like any file. The
# folder is made now, by whoever builds: made by an install as root, it would
# keep a later install by the builder from rewriting the entry.
set(QVL_DESKTOP_SCRATCH ${CMAKE_BINARY_DIR}/desktop-entry)
file(MAKE_DIRECTORY ${QVL_DESKTOP_SCRATCH})
install(CODE "
  set(QVL_DESKTOP_TEMPLATE [[${CMAKE_SOURCE_DIR}/packaging/quorvalen-launcher.desktop.in]])
  set(QVL_DESKTOP_SCRATCH [[${QVL_DESKTOP_SCRATCH}]])
  set(QVL_IDENTIFIER [[${QVL_IDENTIFIER}]])
  set(QVL_INSTALL_BINDIR [[${CMAKE_INSTALL_BINDIR}]])
  set(QVL_INSTALL_DATADIR [[${CMAKE_INSTALL_DATADIR}]])
")
install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/InstallDesktopEntry.cmake)
