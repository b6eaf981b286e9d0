# The Debian package, built by CPack from the install rules (scripts/package). The libraries'
# packages come from the binary (dpkg-shlibdeps); the rest is what the program needs at run time
# besides the libraries it links: SDL2, FluidSynth and libsndfile, which it loads itself (dlopen
# of libSDL2-2.0.so.0, libfluidsynth.so.3 and libsndfile.so.1) so dpkg-shlibdeps cannot see
# them, a General MIDI
# SoundFont, the fonts its window layout is
# measured with, and Qt's Japanese texts for the file and message dialogs. Qt's Wayland platform is
# recommended: the program asks for X11 first (XWayland), and a Wayland desktop without it needs
# that.
set(ZENRIK_PACKAGE_MAINTAINER "The Zenrik developers <developers@zenrik.org>"
  CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zenrik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Zenrik developers")
set(CPACK_PACKAGE_CONTACT ${ZENRIK_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "interval timer that sounds a cue at the end of every interval")
set(CPACK_PACKAGE_DESCRIPTION
  "Zenrik is a desktop interval timer for people who need a sound at exact,
repeating moments: training sets, speaking slots, study blocks, lab steps.
Set an interval in whole seconds, press START, and Zenrik sounds a cue at the
end of every interval, count-down cues three, two and one second before it,
and one more at a lead time of your choice. Each cue is the beep, a Wave file
or a MIDI file. Settings are kept in parameter files (.zrk), which open from
the file manager. The interface is Japanese.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/ZenrikStripPackage.cmake)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ZENRIK_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libsdl2-2.0-0, libfluidsynth3, libsndfile1, timgm6mb-soundfont | sf2-soundfont-gm | sf3-soundfont-gm, fonts-ipafont-gothic, fonts-liberation2, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

include(CPack)
