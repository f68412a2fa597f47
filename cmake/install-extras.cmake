# Desktop integration of the installed programs: the menu entry and the icon
# of the desktop program, and the manual pages found under docs/man.

if(TARGET lintrove)
  install(FILES ${CMAKE_SOURCE_DIR}/src/shell/lintrove.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  # The same 32 x 32 picture the program shows while minimized.
  install(FILES ${CMAKE_SOURCE_DIR}/src/shell/lintrove-icon.xpm
          DESTINATION ${CMAKE_INSTALL_DATADIR}/pixmaps RENAME lintrove.xpm)
endif()

file(GLOB LINTROVE_MAN_PAGES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/*.1)
if(LINTROVE_MAN_PAGES)
  install(FILES ${LINTROVE_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
