# The Debian package (scripts/package): CPack's DEB generator over the
# install rules, with the shared libraries' packages found by dpkg-shlibdeps
# and the data the programs load at run time named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brimolet)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Brimolet developers <brimolet@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "show ringtone melodies as staff notation and play them through MIDI")
set(CPACK_PACKAGE_DESCRIPTION "Brimolet opens ringtone melodies in the Sony ringers (*.sng) text format,
shows them as staff notation and plays them in a loop through the built-in
FluidSynth synthesizer, the ALSA sequencer or JACK MIDI. brimolet-convert
checks songs and converts them to MIDI files, audio (WAV, FLAC, Ogg Vorbis,
MP3), MusicXML, score pictures and the score on paper (PDF, SVG).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # brimolet_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://github.com/brimolet/brimolet")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so no library dependency names them: Qt's platform
# plugins (the window's xcb, the converter's offscreen), FluidSynth and SDL
# (opened when the built-in synthesizer first plays or renders) and
# libsndfile (when audio is first encoded), each in a version with every
# function the program calls, a General MIDI SoundFont and
# the text font of the score on paper (its music symbols are built in).
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "qt6-qpa-plugins, libfluidsynth3 (>= 2.1.0), libsdl2-2.0-0 (>= 2.0.12), libsndfile1 (>= 1.0.20), fluid-soundfont-gm | timgm6mb-soundfont, fonts-dejavu-core")
# The window's narrow sans-serif, another one stands in without it; the PDF's
# Chinese, Japanese and Korean text, boxes without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation2, fonts-droid-fallback")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/dist)
include(CPack)
