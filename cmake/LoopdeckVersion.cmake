# The one place the version is set is project() in the top-level CMakeLists.txt.
# Everything that shows a version takes it from the generated header below: the
# Windows version resource, loopdeck-ws --version and the Linux edition.
#
#   target_link_libraries(TARGET PRIVATE loopdeck_version)
#   #include "loopdeck_version.h"

if(NOT PROJECT_VERSION_MAJOR MATCHES "^[0-9]+$" OR NOT PROJECT_VERSION_MINOR MATCHES "^[0-9]+$"
   OR NOT PROJECT_VERSION_PATCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "project() needs a version of the form MAJOR.MINOR.PATCH, not "
                      "\"${PROJECT_VERSION}\"")
endif()
# The version resource holds four 16-bit numbers; a missing fourth one is 0.
set(LOOPDECK_VERSION_TWEAK 0)
if(PROJECT_VERSION_TWEAK MATCHES "^[0-9]+$")
  set(LOOPDECK_VERSION_TWEAK ${PROJECT_VERSION_TWEAK})
endif()
foreach(part IN ITEMS ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH}
                      ${LOOPDECK_VERSION_TWEAK})
  if(part GREATER 65535)
    message(FATAL_ERROR "the version resource cannot hold ${PROJECT_VERSION}: every part must be "
                        "at most 65535")
  endif()
endforeach()

set(LOOPDECK_VERSION_DIR ${PROJECT_BINARY_DIR}/generated)
set(LOOPDECK_VERSION_HEADER ${LOOPDECK_VERSION_DIR}/loopdeck_version.h)
# configure_file rewrites the header only when its text changes, so a
# reconfigure with the same version rebuilds nothing.
configure_file(${CMAKE_CURRENT_LIST_DIR}/loopdeck_version.h.in ${LOOPDECK_VERSION_HEADER} @ONLY)

add_library(loopdeck_version INTERFACE)
target_include_directories(loopdeck_version INTERFACE ${LOOPDECK_VERSION_DIR})
