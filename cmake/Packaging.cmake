# `cpack` in a build folder (build-release/ for users) makes a Debian package of the installed
# tree. Its dependencies are read off the libraries the program links (dpkg-shlibdeps), plus the
# GStreamer pieces that video playback loads at run time and no linker sees.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tallynest)
set(CPACK_PACKAGE_VENDOR "TallyNest.AI")
set(CPACK_PACKAGE_CONTACT "TallyNest.AI <desktop@tallynest.ai>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "TallyNest.AI personal finance, desktop application")
set(CPACK_PACKAGE_DESCRIPTION "The TallyNest.AI desktop application: the application's screens in an embedded web engine, with the menu bar, file dialogs, browser sign-in and updates of the desktop.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgtk-4-media-gstreamer, gstreamer1.0-plugins-good, gstreamer1.0-libav")
include(CPack)

# Users get the release build; any other keeps the thread checks, which end the program at a slip.
if(TN_CHECK_SEQUENCES)
  install(CODE "message(WARNING \"This tree keeps the thread checks on (TN_CHECK_SEQUENCES): what users install is the release build (cmake --preset release, in build-release/).\")")
endif()
