# The Debian packages of the four install components (cmake/install.cmake), made by
# CPack's DEB generator: `cpack -G DEB` in a build configured with the prefix /usr
# (preset linux-package), which puts the libraries in the multiarch folder.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development tools debug)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(rts_deb_version "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")

# Dependencies from the ELF files (dpkg-shlibdeps); the libraries of this build are found
# in its own folder and named by hand, with the packages' exact version. The binaries are
# stripped; their debug symbols are the debug component's (CPack's own -dbgsym packages
# list their files in md5sums under the staging folder's absolute path).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/${CMAKE_INSTALL_LIBDIR})
set(CPACK_STRIP_FILES ON)
# The shlibs file of the one package that holds libraries.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${RTS_DEB_RUNTIME})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# SQLite is loaded at run time (the CRC index), so no ELF file names it.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libsqlite3-0 (>= 3.7)")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/triggers)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "real-time scan cache plug-in and reference host platform
A plug-in library that a host anti-malware platform loads: for every file the
host's on-access scanner is about to scan, it says whether a scan is needed. It
remembers files scanned clean, under which pattern version and how often,
follows pattern updates and rollbacks, and keeps its records across restarts in
an encrypted cache file.

This package holds the plug-in (libRTSCache.so.${PROJECT_VERSION_MAJOR}) and the reference host
platform library (libtarnhost.so.${PROJECT_VERSION_MAJOR}: messages, logging, the installation
folder, an organizer with the event, command and configuration services) that
the plug-in links against.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${RTS_DEB_DEVELOPMENT})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${RTS_DEB_RUNTIME} (= ${rts_deb_version})")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "real-time scan cache plug-in - development files
What a host needs to build against the scan cache plug-in and the reference
host platform: the C headers of the plug-in's boundary (rtscache/) and of the
host platform (tarn/), the reference host's C++ headers (tarnref/), the CMake
package (find_package(RTSCache) with the components rtscache, tarnhost and
boundary), the pkg-config files rtscache and tarnhost, the integration guide
and a minimal host in C.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ${RTS_DEB_TOOLS})
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "${RTS_DEB_RUNTIME} (= ${rts_deb_version})")
set(CPACK_COMPONENT_TOOLS_DESCRIPTION "real-time scan cache hosts and inspector
Programs around the scan cache plug-in:
 - rtscache-host runs an on-demand scan of folder trees through the plug-in;
 - rtscache-onaccess answers the kernel's fanotify permission events, asking
   the plug-in on every open whether to scan (with a systemd unit, which the
   package does not enable);
 - rtscache-inspect reads and checks a cache file, a table dump or a
   snapshot.")

set(CPACK_DEBIAN_DEBUG_PACKAGE_NAME ${RTS_DEB_DEBUG})
set(CPACK_DEBIAN_DEBUG_PACKAGE_SECTION debug)
set(CPACK_DEBIAN_DEBUG_PACKAGE_DEPENDS "${RTS_DEB_RUNTIME} (= ${rts_deb_version})")
set(CPACK_DEBIAN_DEBUG_PACKAGE_SHLIBDEPS OFF)
set(CPACK_COMPONENT_DEBUG_DESCRIPTION "real-time scan cache - debug symbols
The debug symbols of the plug-in, the reference host platform library and
the programs of rtscache-tools, filed under their build IDs in /usr/lib/debug,
where debuggers find them.")

# Each package says why lintian's remaining findings are right for it.
foreach(component runtime development tools debug)
  string(TOUPPER ${component} rts_upper)
  set(rts_overrides ${PROJECT_SOURCE_DIR}/packaging/debian/lintian/${RTS_DEB_${rts_upper}})
  if(EXISTS ${rts_overrides})
    install(FILES ${rts_overrides} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT ${component})
  endif()
endforeach()
