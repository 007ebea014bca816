# Installation and packages: the plug-in and its public headers, the reference host
# platform library and its headers, the tools, the documentation; an exported CMake
# package (find_package(RTSCache CONFIG)), a pkg-config file (rtscache), and with CPack a
# Debian package (Linux) or a ZIP (Windows).
include(CMakePackageConfigHelpers)

set_target_properties(RTSCache PROPERTIES EXPORT_NAME rtscache)
set_target_properties(rtscache_boundary PROPERTIES EXPORT_NAME boundary)
install(TARGETS RTSCache tarnhost rtscache_boundary EXPORT RTSCacheTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/rtscache ${PROJECT_BINARY_DIR}/include/rtscache
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development FILES_MATCHING PATTERN "*.h" PATTERN "*.hpp")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/host/include/tarn ${PROJECT_SOURCE_DIR}/host/include/tarnref
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development FILES_MATCHING PATTERN "*.h" PATTERN "*.hpp")
foreach(tool rtscache-host rtscache-inspect rtscache-onaccess)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
  endif()
endforeach()
if(WIN32 AND RTS_SQLITE_DLL)
  install(FILES ${RTS_SQLITE_DLL} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/docs/rtscache-host.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
# The inspector's page is kept under its source folder's name (tools/cachefile_check).
install(FILES ${PROJECT_SOURCE_DIR}/docs/cachefile-check.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        RENAME rtscache-inspect.1 COMPONENT runtime)
if(TARGET rtscache-onaccess)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/rtscache-onaccess.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT runtime)
  # The service, naming the program where this installation puts it: the prefix is known
  # at install time only (--prefix, CPack's staging).
  set(rts_unit_in ${PROJECT_SOURCE_DIR}/packaging/systemd/rtscache-onaccess.service.in)
  set(rts_unit_out ${PROJECT_BINARY_DIR}/packaging/rtscache-onaccess.service)
  install(CODE "
    file(READ [[${rts_unit_in}]] rts_unit)
    string(REPLACE \"@CMAKE_INSTALL_FULL_BINDIR@\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\" rts_unit \"\${rts_unit}\")
    file(WRITE [[${rts_unit_out}]] \"\${rts_unit}\")
    file(INSTALL [[${rts_unit_out}]] DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\")"
    COMPONENT runtime)
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime
        FILES_MATCHING PATTERN "*.md")
install(FILES ${PROJECT_SOURCE_DIR}/examples/minimal_host.c ${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT development)

set(RTS_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/RTSCache)
install(EXPORT RTSCacheTargets NAMESPACE RTSCache:: DESTINATION ${RTS_PACKAGE_DIR} COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/RTSCacheConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/RTSCacheConfig.cmake INSTALL_DESTINATION ${RTS_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/RTSCacheConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/RTSCacheConfig.cmake ${PROJECT_BINARY_DIR}/RTSCacheConfigVersion.cmake
        DESTINATION ${RTS_PACKAGE_DIR} COMPONENT development)

# The pkg-config file names its prefix relative to its own folder: the tree can move.
file(RELATIVE_PATH RTS_PC_PREFIX_FROM_PCDIR ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" RTS_PC_PREFIX_FROM_PCDIR "${RTS_PC_PREFIX_FROM_PCDIR}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/rtscache.pc.in ${PROJECT_BINARY_DIR}/rtscache.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/rtscache.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

set(CPACK_PACKAGE_NAME rtscache)
set(CPACK_PACKAGE_VENDOR "The scan cache developers")
set(CPACK_PACKAGE_CONTACT "scan cache developers <rtscache@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Real-time scan cache plug-in, reference host platform and tools")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  # SQLite is loaded at run time, Nettle linked: neither shows as a plain link dependency.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsqlite3-0 (>= 3.7), libnettle8, libc6, libstdc++6")
endif()
include(CPack)
