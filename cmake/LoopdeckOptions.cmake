# Warnings, sanitizers and static runtime shared by every target of the project.
#
# Warnings are errors through CMAKE_COMPILE_WARNING_AS_ERROR, which the
# presets set: a packager whose newer compiler warns where ours does not can
# build anyway with `cmake --compile-no-warning-as-error`.

function(loopdeck_target_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                           -Wno-sign-conversion)
  if(WIN32)
    # The Windows program is kept small: it asks no object for its type
    # (no dynamic_cast, no typeid), so it carries no type information.
    target_compile_options(${target} PRIVATE $<$<CONFIG:MinSizeRel>:-fno-rtti>)
  endif()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# The same for a test program's own code. Its test bodies are large expansions
# of GoogleTest's macros that the optimizer and full debug information make
# two to three times slower to compile, for no gain: the code under test comes
# from the libraries, built as the build type says. -g1 still gives a failing
# test's backtrace its functions and lines.
function(loopdeck_test_program_options target)
  loopdeck_target_options(${target})
  target_compile_options(${target} PRIVATE
                         $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-O1>
                         $<$<CONFIG:RelWithDebInfo>:-g1>
                         $<$<AND:$<BOOL:${WIN32}>,$<CONFIG:MinSizeRel>>:-frtti>)
endfunction()

if(LOOPDECK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

if(WIN32)
  # One self-contained exe: the GCC runtime and the C++ library are linked in,
  # so the program needs nothing but Windows' own DLLs.
  add_link_options(-static -static-libgcc -static-libstdc++)
  # Each function and datum in a section of its own, so that the linker
  # leaves out what nothing calls, of ours and of the static C++ library.
  add_compile_options($<$<CONFIG:MinSizeRel>:-ffunction-sections>
                      $<$<CONFIG:MinSizeRel>:-fdata-sections>)
  add_link_options($<$<CONFIG:MinSizeRel>:-Wl,--gc-sections>)
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
endif()
