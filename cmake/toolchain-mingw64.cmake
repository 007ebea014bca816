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

get_property(_rts_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT _rts_in_try_compile)
  # Executables and DLLs share one folder, so that Windows' loader finds every DLL a
  # program needs beside it (sqlite3.dll is copied there too).
  set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

  # Boost is header-only for us and comes from the host's /usr/include. Putting that
  # folder on the include path would let glibc's headers shadow mingw's, so the
  # compiler sees a folder that holds nothing but a link to the host's boost/.
  set(_rts_boost_root ${CMAKE_BINARY_DIR}/boost-include)
  if(NOT EXISTS ${_rts_boost_root}/boost/version.hpp AND EXISTS /usr/include/boost/version.hpp)
    file(MAKE_DIRECTORY ${_rts_boost_root})
    file(CREATE_LINK /usr/include/boost ${_rts_boost_root}/boost SYMBOLIC)
  endif()
  set(Boost_INCLUDE_DIR ${_rts_boost_root} CACHE PATH "Boost headers for the cross build")
  set(Boost_NO_BOOST_CMAKE ON)
  set(Boost_NO_SYSTEM_PATHS ON)
endif()
