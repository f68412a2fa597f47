# Desktop integration of the installed programs: the menu entry and the icon
# of the desktop program, the manual pages of docs/man (compressed, as Debian
# keeps them), and each package's copyright and changelog. The command-line
# tool and its page are the "cli" component, the desktop program and its
# files the "desktop" one: each becomes a package of its own.

# Compresses `source` into `target` at configure time, reproducibly (no
# name, no time stamp), again whenever the source changes.
function(lintrove_gzip source target)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  get_filename_component(dir ${target} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  execute_process(COMMAND gzip -9n -c ${source} OUTPUT_FILE ${target} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip could not compress ${source}")
  endif()
endfunction()

set(LINTROVE_GENERATED ${CMAKE_BINARY_DIR}/generated)
foreach(page lintrove lintrove-cli)
  lintrove_gzip(${CMAKE_SOURCE_DIR}/docs/man/${page}.1 ${LINTROVE_GENERATED}/man/${page}.1.gz)
endforeach()
lintrove_gzip(${CMAKE_SOURCE_DIR}/packaging/debian/changelog ${LINTROVE_GENERATED}/changelog.Debian.gz)

# The newest changelog entry is of the project's version: a new version
# comes with its entry.
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/debian/changelog LINTROVE_CHANGELOG_HEAD LIMIT_COUNT 1)
if(NOT LINTROVE_CHANGELOG_HEAD MATCHES "^lintrove \\(${PROJECT_VERSION}-[0-9]+\\) ")
  message(FATAL_ERROR "packaging/debian/changelog: the newest entry (${LINTROVE_CHANGELOG_HEAD}) "
                      "is not of version ${PROJECT_VERSION}; add one")
endif()

install(FILES ${LINTROVE_GENERATED}/man/lintrove-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT cli)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/debian/copyright ${LINTROVE_GENERATED}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/lintrove-cli COMPONENT cli)

if(TARGET lintrove)
  install(FILES ${CMAKE_SOURCE_DIR}/src/desktop/lintrove.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT desktop)
  # The same 32 x 32 picture the program shows while minimized.
  install(FILES ${CMAKE_SOURCE_DIR}/src/desktop/lintrove-icon.xpm
          DESTINATION ${CMAKE_INSTALL_DATADIR}/pixmaps RENAME lintrove.xpm COMPONENT desktop)
  install(FILES ${LINTROVE_GENERATED}/man/lintrove.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT desktop)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/debian/copyright ${LINTROVE_GENERATED}/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/lintrove COMPONENT desktop)
endif()
