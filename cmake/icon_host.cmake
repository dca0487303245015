# snowfall_icon for the build machine (tools/icon/host), for the builds whose programs run
# elsewhere (Windows, a web page) yet carry the icon drawn at build time. Sets
# SNOWFALL_ICON_TOOL, made by the target snowfall_icon_host.
include_guard(GLOBAL)
include(ExternalProject)
set(icon_host_dir ${PROJECT_BINARY_DIR}/icon-host)
set(SNOWFALL_ICON_TOOL ${icon_host_dir}/snowfall_icon)
ExternalProject_Add(snowfall_icon_host
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/tools/icon/host
  BINARY_DIR ${icon_host_dir}
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSNOWFALL_WERROR=${SNOWFALL_WERROR}
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${SNOWFALL_ICON_TOOL}
  # Its sources live outside its own folder, so let its build decide what is out of date.
  BUILD_ALWAYS ON)
