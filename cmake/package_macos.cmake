# snowfall.app and its disk image on a Mac (the macos preset): the program as a bundle with its
# Info.plist (dist/macos/Info.plist.in) and its icon, the desktop icon's flake as an .icns made
# by tools/icon at build time; cpack -G DragNDrop makes snowfall-<version>-macos.dmg with the
# bundle beside a link to /Applications. Not built or tried here: there is no macOS SDK on Linux.
add_subdirectory(${PROJECT_SOURCE_DIR}/tools/icon ${CMAKE_BINARY_DIR}/tools/icon)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" unused "${license}")
set(SNOWFALL_COPYRIGHT "${CMAKE_MATCH_1}")
if(NOT CMAKE_OSX_DEPLOYMENT_TARGET)
  set(CMAKE_OSX_DEPLOYMENT_TARGET 10.13)
endif()
configure_file(${PROJECT_SOURCE_DIR}/dist/macos/Info.plist.in
               ${CMAKE_BINARY_DIR}/dist/macos/Info.plist @ONLY)

set(icns ${CMAKE_BINARY_DIR}/dist/macos/snowfall.icns)
add_custom_command(OUTPUT ${icns}
  COMMAND snowfall_icon 16,32,64,128,256 ${icns}
  DEPENDS snowfall_icon
  VERBATIM)
target_sources(snowfall PRIVATE ${icns})
set_source_files_properties(${icns} PROPERTIES MACOSX_PACKAGE_LOCATION Resources)
set_target_properties(snowfall PROPERTIES
  MACOSX_BUNDLE TRUE
  MACOSX_BUNDLE_INFO_PLIST ${CMAKE_BINARY_DIR}/dist/macos/Info.plist)
install(TARGETS snowfall BUNDLE DESTINATION .)

set(CPACK_GENERATOR DragNDrop)
set(CPACK_PACKAGE_NAME snowfall)
set(CPACK_PACKAGE_VENDOR "The snowfall developers")
set(CPACK_PACKAGE_FILE_NAME snowfall-${PROJECT_VERSION}-macos)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_DMG_VOLUME_NAME Snowfall)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
include(CPack)
