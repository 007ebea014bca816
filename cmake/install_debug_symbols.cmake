# Install-time part of the debug component (cmake/install.cmake): the debug sections of
# each binary of the build, under its build ID, into <prefix>/lib/debug/.build-id/.
# Set by the caller: RTS_DEBUG_BINARIES (the unstripped files), RTS_DEBUG_STAGE (a
# scratch folder of the build tree), RTS_READELF, RTS_OBJCOPY.
file(REMOVE_RECURSE ${RTS_DEBUG_STAGE})
foreach(binary IN LISTS RTS_DEBUG_BINARIES)
  execute_process(COMMAND ${RTS_READELF} -n ${binary} OUTPUT_VARIABLE notes COMMAND_ERROR_IS_FATAL ANY)
  if(NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
    message(FATAL_ERROR "${binary} has no build ID: a debugger could not find its symbols")
  endif()
  set(folder ${RTS_DEBUG_STAGE}/.build-id/${CMAKE_MATCH_1})
  file(MAKE_DIRECTORY ${folder})
  execute_process(COMMAND ${RTS_OBJCOPY} --only-keep-debug --compress-debug-sections ${binary}
                          ${folder}/${CMAKE_MATCH_2}.debug COMMAND_ERROR_IS_FATAL ANY)
endforeach()
file(INSTALL ${RTS_DEBUG_STAGE}/.build-id DESTINATION ${CMAKE_INSTALL_PREFIX}/lib/debug
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
