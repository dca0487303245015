# The Windows packages, from what dist/windows installs: cpack in the Windows build makes
# snowfall-<version>-win64.zip (a folder with the program and its documents) and the
# installer snowfall-<version>-win64.exe (NSIS, from dist/windows/NSIS.template.in).
set(CPACK_GENERATOR "ZIP;NSIS")
set(CPACK_PACKAGE_NAME snowfall)
set(CPACK_PACKAGE_VENDOR "${SNOWFALL_VENDOR}")
# (include(CPack) leaves CPACK_PACKAGE_FILE_NAME set to the source package's name.)
set(SNOWFALL_WINDOWS_PACKAGE snowfall-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_FILE_NAME ${SNOWFALL_WINDOWS_PACKAGE})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "${SNOWFALL_PRODUCT}")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "${SNOWFALL_PRODUCT}")
set(CPACK_RESOURCE_FILE_LICENSE ${SNOWFALL_WINDOWS_LICENSE})
set(CPACK_STRIP_FILES ON)
set(CPACK_MODULE_PATH ${PROJECT_SOURCE_DIR}/dist/windows)
set(CPACK_NSIS_DISPLAY_NAME "${SNOWFALL_PRODUCT}")
set(CPACK_NSIS_PACKAGE_NAME "${SNOWFALL_PRODUCT}")
set(CPACK_NSIS_MUI_ICON ${SNOWFALL_ICO})
set(CPACK_NSIS_MUI_UNIICON ${SNOWFALL_ICO})
# cpack sees only CPACK_ variables, so the installer's own copyright is one.
set(CPACK_SNOWFALL_LEGAL_COPYRIGHT "Copyright (c) ${SNOWFALL_COPYRIGHT}")
include(CPack)
