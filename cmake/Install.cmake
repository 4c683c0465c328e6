# Install rules and the Debian packages (CPack).
#
# Component "game": mivogame, mivo-board, the resources in share/mivogame (the
# game looks there, next to its own bin/), the desktop entry, hicolor icons
# (tools/assetgen/gen_icon.py) and AppStream metadata. Component "server":
# mivo-server and its systemd unit. `cpack -G DEB` in the build folder makes
# one package of each.
include(GNUInstallDirs)

set(MIVO_DIST ${PROJECT_SOURCE_DIR}/dist/linux)
set(MIVO_APP_ID org.mivogame.MivoGame)

foreach(program mivogame mivo-board)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT game)
  endif()
endforeach()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/
  DESTINATION ${CMAKE_INSTALL_DATADIR}/mivogame COMPONENT game)
install(FILES ${MIVO_DIST}/${MIVO_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT game)
install(FILES ${MIVO_DIST}/${MIVO_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT game)
install(DIRECTORY ${MIVO_DIST}/icons/
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons COMPONENT game)

if(TARGET mivo-server)
  install(TARGETS mivo-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
  # The unit names the program by its installed path, which is only known at
  # install time (CPack installs under its own prefix).
  install(CODE "
    set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
    if(prefix STREQUAL \"/usr\")
      set(SYSCONFDIR /etc)
    else()
      set(SYSCONFDIR \"\${prefix}/etc\")
    endif()
    set(BINDIR \"\${prefix}/${CMAKE_INSTALL_BINDIR}\")
    configure_file(\"${MIVO_DIST}/mivo-server.service.in\"
      \"\$ENV{DESTDIR}\${prefix}/lib/systemd/system/mivo-server.service\" @ONLY)
    message(STATUS \"Installing: \$ENV{DESTDIR}\${prefix}/lib/systemd/system/mivo-server.service\")
  " COMPONENT server)
endif()

set(CPACK_PACKAGE_NAME mivogame)
set(CPACK_PACKAGE_VERSION 0.1.0)
set(CPACK_PACKAGE_VENDOR MivoGame)
set(CPACK_PACKAGE_CONTACT "MivoGame developers <dev@mivogame.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL game server)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_GAME_PACKAGE_NAME mivogame)
set(CPACK_DEBIAN_GAME_DESCRIPTION
  "Two-player race to clear a board of picture pairs\n A tile-matching link game: random matches, friend fights through mivo-server and a collection of cards. Plays with the mouse, touch or the keyboard.")
set(CPACK_DEBIAN_SERVER_PACKAGE_NAME mivo-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_SERVER_DESCRIPTION
  "Game server of MivoGame\n Accounts, random matches, friend fights, cards and the follow API, with a systemd unit running as its own user.")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA "${MIVO_DIST}/postinst;${MIVO_DIST}/postrm")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries' packages come from dpkg-shlibdeps where it is installed.
find_program(MIVO_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(MIVO_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
