# Desktop integration of the installed programs: the menu entry and the icon
# of the desktop program, and the manual pages of docs/man.

if(TARGET lintrove)
  install(FILES ${CMAKE_SOURCE_DIR}/src/shell/lintrove.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  # The same 32 x 32 picture the program shows while minimized.
  install(FILES ${CMAKE_SOURCE_DIR}/src/shell/lintrove-icon.xpm
          DESTINATION ${CMAKE_INSTALL_DATADIR}/pixmaps RENAME lintrove.xpm)
endif()

install(FILES ${CMAKE_SOURCE_DIR}/docs/man/lintrove.1 ${CMAKE_SOURCE_DIR}/docs/man/lintrove-cli.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
