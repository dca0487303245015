# The Debian package: cpack --preset release, in the release build, gives
# snowfall_<version>_<arch>.deb with what dist/ installs under /usr, the programs moved to
# /usr/games (cmake/deb_layout.cmake.in).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME snowfall)
set(CPACK_PACKAGE_VENDOR "The snowfall developers")
set(CPACK_PACKAGE_CONTACT "${SNOWFALL_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
configure_file(${CMAKE_CURRENT_LIST_DIR}/deb_layout.cmake.in ${PROJECT_BINARY_DIR}/deb_layout.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_BINARY_DIR}/deb_layout.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SNOWFALL_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# On a Wayland compositor that draws no title bars (GNOME's mutter, weston) libdecor's plugin
# draws them; loaded at run time, so shlibdeps cannot see it, and without it the window falls
# back to X where X is there.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libdecor-0-plugin-1-cairo")
# The one-line synopsis; CPack puts it first and indents the long description below it.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "white snowflakes falling and spinning on black")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "snowfall opens a 640 x 480 window and shows white star-shaped snowflakes
falling on black for as long as the window stays open. Every flake is a star
of 6 to 15 rays with a small ring at its centre; it falls one row and turns
five degrees a frame. The picture is drawn through classic BGI graphics calls
on the program's own small BGI layer and flipped between two pages, so it
never flickers. snowfall reads nothing: close the window to end it.

snowfall-capture renders the same snowfall, without a display, into an
animated GIF.")
include(CPack)
