# The Debian packages (make deb), made by CPack's DEB generator from the
# install rules of the build they are made in, one package per component:
# lintrove-cli (the tool alone, no Qt, so a CI image stays small) and lintrove
# (the desktop program, which needs the tool's package for nothing). The
# version is the project's; Depends comes from dpkg-shlibdeps over the
# binaries as built.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lintrove)
set(CPACK_PACKAGE_VENDOR "The Lintrove developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Lintrove developers <${LINTROVE_AUTHOR_CONTACT}>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
if(TARGET lintrove)
  set(CPACK_COMPONENTS_ALL cli desktop)
else()
  set(CPACK_COMPONENTS_ALL cli)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_CLI_PACKAGE_NAME lintrove-cli)
set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME lintrove)
set(CPACK_DEBIAN_DESKTOP_PACKAGE_SECTION web)

string(CONCAT CPACK_COMPONENT_CLI_DESCRIPTION
    "link checker for web sites, command-line tool\n"
    "Lintrove crawls a web site level by level from a start address (http, https\n"
    "or a local HTML file), checks every link, image and redirect, and writes a\n"
    "plain-text report of every failure with the page it was found on.\n"
    "This package holds lintrove-cli, for scripts and CI: it writes SARIF, JUnit,\n"
    "Markdown and JSON, and compares a run with a baseline.")
string(CONCAT CPACK_COMPONENT_DESKTOP_DESCRIPTION
    "link checker for web sites, desktop program\n"
    "Lintrove crawls a web site level by level from a start address (http, https\n"
    "or a local HTML file), checks every link, image and redirect, and writes a\n"
    "plain-text report of every failure with the page it was found on.\n"
    "This package holds lintrove, the single-window desktop program, which shows\n"
    "the queue live as it is checked.")

include(CPack)
