# Run by cmake --install: writes the desktop entry and the D-Bus service file
# with the path the program was installed to.
set(poclet_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(POCLET_EXEC "${CMAKE_INSTALL_PREFIX}/${POCLET_BINDIR}/Poclet")
foreach(entry
    "com.qmor.Poclet.desktop.in;${POCLET_DATADIR}/applications/com.qmor.Poclet.desktop"
    "com.qmor.Poclet.service.in;${POCLET_DATADIR}/dbus-1/services/com.qmor.Poclet.service")
  list(GET entry 0 template)
  list(GET entry 1 target)
  message(STATUS "Installing: ${poclet_root}/${target}")
  configure_file("${POCLET_DATA}/${template}" "${poclet_root}/${target}" @ONLY)
endforeach()
