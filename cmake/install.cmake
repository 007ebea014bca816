# Installation and packages. Every file belongs to one of four components, which the
# Debian packages follow one to one:
#   runtime      librtscache5      the plug-in and the reference host platform library
#   development  librtscache-dev   headers, the CMake package (find_package(RTSCache
#                                  CONFIG)), the pkg-config files (rtscache, tarnhost), the
#                                  unversioned library links, the guide and the example
#   tools        rtscache-tools    the programs, their man pages, the service unit, and
#                                  whatever the tools' folders install without a component
#   debug        rtscache-dbg      the debug symbols of all of them (not on Windows)
# CPack makes the Debian packages (Linux; stripped binaries) or one ZIP of everything
# (Windows).
include(CMakePackageConfigHelpers)

set(RTS_DEB_RUNTIME librtscache${PROJECT_VERSION_MAJOR})
set(RTS_DEB_DEVELOPMENT librtscache-dev)
set(RTS_DEB_TOOLS rtscache-tools)
set(RTS_DEB_DEBUG rtscache-dbg)
set(RTS_PACKAGE_CONTACT "The scan cache developers <rtscache@example.org>")
set(rts_components runtime development tools)
if(NOT WIN32)
  list(APPEND rts_components debug)
endif()

# Each package's documentation folder: Debian's share/doc/<package>, with the package's
# copyright and changelog; the ZIP keeps one folder and the licence at its top.
if(WIN32)
  foreach(component ${rts_components})
    set(rts_doc_${component} ${CMAKE_INSTALL_DOCDIR})
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt COMPONENT runtime)
else()
  set(rts_doc_runtime ${CMAKE_INSTALL_DATAROOTDIR}/doc/${RTS_DEB_RUNTIME})
  set(rts_doc_development ${CMAKE_INSTALL_DATAROOTDIR}/doc/${RTS_DEB_DEVELOPMENT})
  set(rts_doc_tools ${CMAKE_INSTALL_DATAROOTDIR}/doc/${RTS_DEB_TOOLS})
  set(rts_doc_debug ${CMAKE_INSTALL_DATAROOTDIR}/doc/${RTS_DEB_DEBUG})

  # The machine-readable copyright file, with the licence's text as its licence paragraph.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
  file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE rts_license_lines)
  set(RTS_LICENSE_TEXT "")
  foreach(line IN LISTS rts_license_lines)
    if(line STREQUAL "")
      set(line ".")
    endif()
    string(APPEND RTS_LICENSE_TEXT " ${line}\n")
  endforeach()
  string(REGEX REPLACE "\n$" "" RTS_LICENSE_TEXT "${RTS_LICENSE_TEXT}")
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/copyright.in ${PROJECT_BINARY_DIR}/packaging/copyright @ONLY)

  # Debian wants changelogs and man pages compressed at gzip's highest level, without a
  # time stamp in the header (the packages are reproducible).
  find_program(RTS_GZIP gzip REQUIRED)
  set(rts_gzipped "")
  function(rts_gzip source output)
    add_custom_command(OUTPUT ${output} COMMAND sh -c "\"$0\" -9nc \"$1\" > \"$2\"" ${RTS_GZIP} ${source} ${output}
                       DEPENDS ${source} VERBATIM)
    set(rts_gzipped ${rts_gzipped} ${output} PARENT_SCOPE)
  endfunction()
  set(rts_changelog ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
  rts_gzip(${PROJECT_SOURCE_DIR}/packaging/debian/changelog ${rts_changelog})
  foreach(component ${rts_components})
    install(FILES ${PROJECT_BINARY_DIR}/packaging/copyright ${rts_changelog} DESTINATION ${rts_doc_${component}}
            COMPONENT ${component})
  endforeach()
endif()

# Man pages: compressed where the system's man reads them so (not in the ZIP).
set(rts_man_pages rtscache-host.1 cachefile-check.1)
if(TARGET rtscache-onaccess)
  list(APPEND rts_man_pages rtscache-onaccess.1)
endif()
foreach(page ${rts_man_pages})
  # The inspector's page is kept under its source folder's name (tools/cachefile_check).
  string(REPLACE "cachefile-check" "rtscache-inspect" installed_page ${page})
  if(WIN32)
    install(FILES ${PROJECT_SOURCE_DIR}/docs/${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 RENAME ${installed_page}
            COMPONENT tools)
  else()
    rts_gzip(${PROJECT_SOURCE_DIR}/docs/${page} ${PROJECT_BINARY_DIR}/man/${installed_page}.gz)
    install(FILES ${PROJECT_BINARY_DIR}/man/${installed_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
            COMPONENT tools)
  endif()
endforeach()
if(NOT WIN32)
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/man)
  add_custom_target(rts_package_files ALL DEPENDS ${rts_gzipped})
endif()

set_target_properties(RTSCache PROPERTIES EXPORT_NAME rtscache)
set_target_properties(rtscache_boundary PROPERTIES EXPORT_NAME boundary)
install(TARGETS RTSCache tarnhost rtscache_boundary EXPORT RTSCacheTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/rtscache ${PROJECT_BINARY_DIR}/include/rtscache
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development FILES_MATCHING PATTERN "*.h" PATTERN "*.hpp")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/host/include/tarn ${PROJECT_SOURCE_DIR}/host/include/tarnref
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development FILES_MATCHING PATTERN "*.h" PATTERN "*.hpp")
foreach(tool rtscache-host rtscache-inspect rtscache-onaccess)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  endif()
endforeach()
if(WIN32 AND RTS_SQLITE_DLL)
  install(FILES ${RTS_SQLITE_DLL} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${rts_doc_tools} COMPONENT tools)
# The on-access host's logrotate snippet, for a host run with --log-file: the packaged
# unit logs to the journal only, so it is shipped as an example, not put in /etc.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/logrotate/rtscache-onaccess DESTINATION ${rts_doc_tools}/examples
        RENAME logrotate.rtscache-onaccess COMPONENT tools)
if(TARGET rtscache-onaccess)
  # The service, naming the program where this installation puts it: the prefix is known
  # at install time only (--prefix, CPack's staging).
  set(rts_unit_in ${PROJECT_SOURCE_DIR}/packaging/systemd/rtscache-onaccess.service.in)
  set(rts_unit_out ${PROJECT_BINARY_DIR}/packaging/rtscache-onaccess.service)
  install(CODE "
    file(READ [[${rts_unit_in}]] rts_unit)
    string(REPLACE \"@CMAKE_INSTALL_FULL_BINDIR@\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\" rts_unit \"\${rts_unit}\")
    file(WRITE [[${rts_unit_out}]] \"\${rts_unit}\")
    file(INSTALL [[${rts_unit_out}]] DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\")"
    COMPONENT tools)
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${rts_doc_development} COMPONENT development
        FILES_MATCHING PATTERN "*.md")
install(FILES ${PROJECT_SOURCE_DIR}/examples/minimal_host.c ${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt
        DESTINATION ${rts_doc_development}/examples COMPONENT development)

# Debug symbols (component debug, package rtscache-dbg): each binary's debug sections,
# filed under its build ID where gdb looks (lib/debug/.build-id/xx/rest.debug), read from
# the unstripped file of the build; the packages strip the binaries they install.
if(NOT WIN32)
  set(rts_debug_files "")
  foreach(binary RTSCache tarnhost rtscache-host rtscache-inspect rtscache-onaccess)
    if(TARGET ${binary})
      list(APPEND rts_debug_files "$<TARGET_FILE:${binary}>")
    endif()
  endforeach()
  install(CODE "set(RTS_DEBUG_BINARIES \"${rts_debug_files}\")
    set(RTS_DEBUG_STAGE \"${PROJECT_BINARY_DIR}/packaging/debug-symbols\")
    set(RTS_READELF \"${CMAKE_READELF}\")
    set(RTS_OBJCOPY \"${CMAKE_OBJCOPY}\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/install_debug_symbols.cmake\")"
    COMPONENT debug)
endif()

# For MSVC consumers: a .def and an import library (<name>.lib, llvm-dlltool's short
# import format, as MSVC's own tools write it) of each DLL's C exports, beside MinGW's
# lib<name>.dll.a.
if(WIN32)
  find_program(RTS_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
  set(rts_import_libraries "")
  foreach(dll RTSCache tarnhost)
    set(rts_def ${PROJECT_BINARY_DIR}/msvc/${dll}.def)
    set(rts_lib ${PROJECT_BINARY_DIR}/msvc/${dll}.lib)
    add_custom_command(OUTPUT ${rts_def} ${rts_lib}
                       COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DDLLTOOL=${RTS_DLLTOOL}
                               -DDLL=$<TARGET_FILE:${dll}> -DDEF=${rts_def} -DLIB=${rts_lib}
                               -P ${PROJECT_SOURCE_DIR}/cmake/msvc_import_library.cmake
                       DEPENDS ${dll} $<TARGET_FILE:${dll}> ${PROJECT_SOURCE_DIR}/cmake/msvc_import_library.cmake
                       VERBATIM)
    list(APPEND rts_import_libraries ${rts_def} ${rts_lib})
  endforeach()
  add_custom_target(rts_msvc_import_libraries ALL DEPENDS ${rts_import_libraries})
  install(FILES ${rts_import_libraries} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
endif()

set(RTS_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/RTSCache)
install(EXPORT RTSCacheTargets NAMESPACE RTSCache:: DESTINATION ${RTS_PACKAGE_DIR} COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/RTSCacheConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/RTSCacheConfig.cmake INSTALL_DESTINATION ${RTS_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/RTSCacheConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/RTSCacheConfig.cmake ${PROJECT_BINARY_DIR}/RTSCacheConfigVersion.cmake
        DESTINATION ${RTS_PACKAGE_DIR} COMPONENT development)

# The pkg-config files name their prefix relative to their own folder: the tree can move.
# They give no run-time search path: where the libraries are not in the loader's path,
# the consumer chooses how its program finds them.
file(RELATIVE_PATH RTS_PC_PREFIX_FROM_PCDIR ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" RTS_PC_PREFIX_FROM_PCDIR "${RTS_PC_PREFIX_FROM_PCDIR}")
foreach(pc rtscache tarnhost)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
endforeach()

set(CPACK_PACKAGE_NAME rtscache)
set(CPACK_PACKAGE_VENDOR "The scan cache developers")
set(CPACK_PACKAGE_CONTACT "${RTS_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
if(WIN32)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Real-time scan cache plug-in, reference host platform and tools")
  set(CPACK_GENERATOR ZIP)
else()
  include(${PROJECT_SOURCE_DIR}/packaging/debian/packages.cmake)
endif()
include(CPack)
