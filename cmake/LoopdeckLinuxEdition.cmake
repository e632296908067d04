# What the Linux edition is built on: Qt 6 (Widgets, Network, DBus, and Test for
# its window tests when the tests are built), the X libraries with XInput 2 and XTest, xcb and
# libcanberra for the event sounds. Every one that is missing is named at
# once, with its Debian package, and the configure stops: a build without
# them would quietly have no program to run or package.

set(LOOPDECK_QT_COMPONENTS Widgets Network DBus)
if(LOOPDECK_TESTS)
  list(APPEND LOOPDECK_QT_COMPONENTS Test)
endif()
find_package(Qt6 QUIET COMPONENTS ${LOOPDECK_QT_COMPONENTS})
find_package(X11 QUIET)
find_package(Threads QUIET)
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(XCB QUIET IMPORTED_TARGET xcb)
  pkg_check_modules(CANBERRA QUIET IMPORTED_TARGET libcanberra)
endif()

set(LOOPDECK_EDITION_MISSING)
macro(loopdeck_edition_needs found what package)
  if(NOT ${found})
    list(APPEND LOOPDECK_EDITION_MISSING "  ${what} (Debian: ${package})")
  endif()
endmacro()
set(LOOPDECK_QT_FOUND ON)
foreach(component IN LISTS LOOPDECK_QT_COMPONENTS)
  if(NOT Qt6${component}_FOUND)
    set(LOOPDECK_QT_FOUND OFF)
  endif()
endforeach()
list(JOIN LOOPDECK_QT_COMPONENTS ", " components)
loopdeck_edition_needs(LOOPDECK_QT_FOUND "Qt 6 (${components})" qt6-base-dev)
loopdeck_edition_needs(X11_FOUND "Xlib" libx11-dev)
loopdeck_edition_needs(X11_Xi_FOUND "XInput 2 (libXi)" libxi-dev)
loopdeck_edition_needs(X11_XTest_FOUND "XTest (libXtst)" libxtst-dev)
loopdeck_edition_needs(Threads_FOUND "a threads library" libc6-dev)
loopdeck_edition_needs(PkgConfig_FOUND "pkg-config" pkg-config)
if(PkgConfig_FOUND)
  loopdeck_edition_needs(XCB_FOUND "xcb" libxcb1-dev)
  loopdeck_edition_needs(CANBERRA_FOUND "libcanberra" libcanberra-dev)
endif()

if(LOOPDECK_EDITION_MISSING)
  list(JOIN LOOPDECK_EDITION_MISSING "\n" missing)
  message(FATAL_ERROR
          "The Linux edition cannot be built; missing:\n${missing}\n"
          "Install them (scripts/test installs every package the project needs), or "
          "configure with -DLOOPDECK_LINUX_EDITION=OFF to build the portable core, its tests "
          "and loopdeck-ws alone.")
endif()
