# Runs the program where no display can be opened and checks how it ends: the graphics
# library's error on standard output, status 255, and the reason as one line on
# standard error.
#   cmake -DPROGRAM=<stickwalk> [-DDRIVER=<SDL_VIDEODRIVER value>] [-DRUNTIME_DIR=<dir>]
#         -P no_display_test.cmake
# Without RUNTIME_DIR the session's runtime directory is unset too, as on a build
# machine; with it, it is a directory with no display server's socket in it, as on a
# desktop (where the default Wayland socket would otherwise be found).
if(NOT PROGRAM)
  message(FATAL_ERROR "PROGRAM not set")
endif()

set(env_args --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=WAYLAND_SOCKET)
if(DEFINED RUNTIME_DIR)
  list(APPEND env_args XDG_RUNTIME_DIR=${RUNTIME_DIR})
else()
  list(APPEND env_args --unset=XDG_RUNTIME_DIR)
endif()
if(DEFINED DRIVER)
  list(APPEND env_args SDL_VIDEODRIVER=${DRIVER})
else()
  list(APPEND env_args --unset=SDL_VIDEODRIVER)
endif()

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ${env_args} ${PROGRAM}
  INPUT_FILE /dev/null
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err
  RESULT_VARIABLE status
  TIMEOUT 20)

set(want_out "\nBGI Error: Graphics not initialized (use 'initgraph')\n\n")
set(failed FALSE)
if(NOT status STREQUAL "255")
  message(SEND_ERROR "exit status: want 255, got '${status}'")
  set(failed TRUE)
endif()
if(NOT out STREQUAL want_out)
  message(SEND_ERROR "standard output: want [${want_out}], got [${out}]")
  set(failed TRUE)
endif()
# One line: text, a single line break at the end and nowhere else.
string(REGEX MATCHALL "\n" breaks "${err}")
list(LENGTH breaks break_count)
if(NOT err MATCHES "^[^\n]+\n$" OR NOT break_count EQUAL 1)
  message(SEND_ERROR "standard error: want one line, got [${err}]")
  set(failed TRUE)
endif()
if(NOT failed)
  message(STATUS "reason given: ${err}")
endif()
