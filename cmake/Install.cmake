# What an installed Vorenta consists of: the command, its desktop entry, icon, metainfo, manual
# page and the user service that runs it without a window.
include(GNUInstallDirs)

set(VORENTA_DIST ${CMAKE_CURRENT_SOURCE_DIR}/dist)
set(VORENTA_DIST_BUILT ${CMAKE_CURRENT_BINARY_DIR}/dist)

# The build keeps the name Vorenta that tests and tools start; the command is lower case.
install(PROGRAMS $<TARGET_FILE:Vorenta> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME vorenta)
# A renamed program is not stripped by install(TARGETS)' rules, so --strip and CPack do it here.
install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\"
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/vorenta\")
endif()")

configure_file(${VORENTA_DIST}/org.vorenta.Vorenta.metainfo.xml.in
               ${VORENTA_DIST_BUILT}/org.vorenta.Vorenta.metainfo.xml @ONLY)
configure_file(${VORENTA_DIST}/vorenta.1.in ${VORENTA_DIST_BUILT}/vorenta.1 @ONLY)
add_custom_command(
  OUTPUT ${VORENTA_DIST_BUILT}/vorenta.1.gz
  COMMAND gzip -9nkf vorenta.1
  WORKING_DIRECTORY ${VORENTA_DIST_BUILT}
  DEPENDS ${VORENTA_DIST_BUILT}/vorenta.1)
add_custom_target(vorenta_manual ALL DEPENDS ${VORENTA_DIST_BUILT}/vorenta.1.gz)

install(FILES ${VORENTA_DIST}/org.vorenta.Vorenta.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${VORENTA_DIST_BUILT}/org.vorenta.Vorenta.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${VORENTA_DIST}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${VORENTA_DIST_BUILT}/vorenta.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# systemd reads user units from lib/ under /usr and /usr/local, whatever the library folder is.
install(FILES ${VORENTA_DIST}/vorenta.service DESTINATION lib/systemd/user)
