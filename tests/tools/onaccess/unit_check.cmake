# The on-access host's systemd unit: the directives a notify service with a watchdog and
# fanotify needs, checked in the text; then, where systemd-analyze is installed, systemd's
# own verification (any warning fails: systemd ignores a directive it cannot read).
#   cmake -DUNIT=<unit .in> -DPROGRAM_DIR=<built program's folder> -DOUT=<folder> -P unit_check.cmake
file(READ ${UNIT} text)
string(REPLACE "@CMAKE_INSTALL_FULL_BINDIR@" "${PROGRAM_DIR}" text "${text}")

# Each directive as a whole line.
foreach(line "Type=notify" "Restart=on-failure" "NoNewPrivileges=yes" "ProtectSystem=strict"
             "RestrictAddressFamilies=AF_UNIX" "StandardError=journal")
  if(NOT text MATCHES "\n${line}\n")
    message(FATAL_ERROR "the unit lacks the line ${line}")
  endif()
endforeach()
# systemctl reload: the settings (SIGHUP) and the signatures (SIGUSR2).
if(NOT text MATCHES "\nExecReload=/bin/kill -HUP [$]MAINPID\n" OR NOT text MATCHES "\nExecReload=/bin/kill -USR2 [$]MAINPID\n")
  message(FATAL_ERROR "the unit's ExecReload= lines do not send SIGHUP and SIGUSR2 to the main process")
endif()
if(NOT text MATCHES "\nWatchdogSec=([0-9]+)\n" OR CMAKE_MATCH_1 EQUAL 0)
  message(FATAL_ERROR "the unit has no WatchdogSec= of a positive number of seconds")
endif()
# fanotify's right kept, and no capability beyond the two named.
if(NOT text MATCHES "\nCapabilityBoundingSet=([^\n]*)\n")
  message(FATAL_ERROR "the unit does not bound the capabilities")
endif()
separate_arguments(capabilities UNIX_COMMAND "${CMAKE_MATCH_1}")
list(SORT capabilities)
if(NOT capabilities STREQUAL "CAP_DAC_READ_SEARCH;CAP_SYS_ADMIN")
  message(FATAL_ERROR "the unit's capabilities are ${capabilities}, not CAP_SYS_ADMIN and CAP_DAC_READ_SEARCH")
endif()
if(NOT text MATCHES "\nSystemCallFilter=[^\n]*fanotify_init[^\n]*\n" OR NOT text MATCHES "\nSystemCallFilter=[^\n]*fanotify_mark")
  message(FATAL_ERROR "the unit's system call filter leaves out fanotify_init or fanotify_mark")
endif()
# The private mounts of ProtectSystem= are copies: a mount mark there misses the opens made
# through the originals, so the program marks the file systems.
if(NOT text MATCHES "\nExecStart=${PROGRAM_DIR}/rtscache-onaccess [^\n]*--filesystem")
  message(FATAL_ERROR "ExecStart= does not run ${PROGRAM_DIR}/rtscache-onaccess with --filesystem")
endif()

find_program(SYSTEMD_ANALYZE systemd-analyze)
if(NOT SYSTEMD_ANALYZE)
  message(STATUS "systemd-analyze verify skipped: systemd-analyze is not installed; the directives above were checked")
  return()
endif()
file(MAKE_DIRECTORY ${OUT})
file(WRITE ${OUT}/rtscache-onaccess.service "${text}")
# --man=no: the page is installed with the program, not in the build tree.
execute_process(COMMAND ${SYSTEMD_ANALYZE} verify --man=no ${OUT}/rtscache-onaccess.service
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0 OR NOT errors STREQUAL "")
  message(FATAL_ERROR "systemd-analyze verify refused the unit (${result}):\n${output}${errors}")
endif()
message(STATUS "systemd-analyze verify: the unit is sound")
