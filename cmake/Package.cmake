# `make package`: a Debian package of the installed files, its dependencies read from the built
# binary by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorenta)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Vorenta developers")
set(CPACK_PACKAGE_CONTACT "The Vorenta developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "bridge from the SAC mixing console to Tio stageboxes")
set(CPACK_PACKAGE_DESCRIPTION
    "Vorenta receives the gain, +48V and pad state of the console's 64 input channels
over TCP and sends every change to the right one of up to four Tio stageboxes
over the unit's text control protocol. It runs with a window or, as a systemd
user service, without a display.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
