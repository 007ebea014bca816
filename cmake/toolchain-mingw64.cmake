# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threading model);
# the programs run under Wine through scripts/wine-run.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(RTS_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${RTS_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RTS_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${RTS_MINGW_TRIPLE}-windres)

# Libraries, headers and packages come from the mingw sysroot only; build tools from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${RTS_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Through sh, so that the script need not be executable in a checkout.
get_filename_component(_rts_wine_run ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR sh ${_rts_wine_run})
