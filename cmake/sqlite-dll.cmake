# sqlite3.dll for the Windows build, made from Debian's SQLite source package by
# scripts/build-sqlite-dll.sh and cached in the build folder (sqlite/). The plug-in
# loads it at run time from its own folder, so it is copied beside the DLLs and the
# test programs.
set(RTS_SQLITE_WORK_DIR ${CMAKE_BINARY_DIR}/sqlite)
set(RTS_SQLITE_DLL ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/sqlite3.dll)
add_custom_command(
  OUTPUT ${RTS_SQLITE_DLL}
  COMMAND ${CMAKE_COMMAND} -E env MINGW_CC=${CMAKE_C_COMPILER}
          bash ${PROJECT_SOURCE_DIR}/scripts/build-sqlite-dll.sh ${RTS_SQLITE_WORK_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${RTS_SQLITE_WORK_DIR}/sqlite3.dll ${RTS_SQLITE_DLL}
  COMMENT "Building sqlite3.dll from Debian's SQLite source package"
  VERBATIM)
add_custom_target(rts_sqlite_dll ALL DEPENDS ${RTS_SQLITE_DLL})
