# Installs the build into a scratch prefix as an integrator would, moves the installed
# tree, and builds and runs the minimal host against it twice: through the CMake
# package (find_package) and through pkg-config. Then the package's components (known
# ones found, an unknown one refused) and the host platform's pkg-config file.
# cmake -DBUILD=<build tree> -DSOURCE=<source tree> -DWORK=<scratch folder> -DLIBDIR=<lib folder>
#       -DPLUGIN_SONAME=<file> -DHOST_SONAME=<file> -DREADELF=<readelf> [-DPKG_CONFIG=<pkg-config>] -P ...
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "${ARGN}: exit ${code}\n${out}\n${err}")
  endif()
  set(run_out "${out}" PARENT_SCOPE)
endfunction()

function(expect_done program)
  run(${program})
  if(NOT run_out MATCHES "function 8 again: no scan +ok\n" OR NOT run_out MATCHES "\ndone\n")
    message(FATAL_ERROR "${program} did not get through every step:\n${run_out}")
  endif()
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/installed)
# The installed tree runs wherever it is put.
file(RENAME ${WORK}/installed ${WORK}/moved)
set(prefix ${WORK}/moved)
# Each package's documentation folder holds its copyright and changelog; the libraries
# are there under the names their SONAMEs give.
set(required include/rtscache/rtscache.h include/rtscache/rtscache_version.h include/tarn/tarn_types.h
             share/man/man1/rtscache-host.1.gz share/man/man1/rtscache-inspect.1.gz
             ${LIBDIR}/cmake/RTSCache/RTSCacheConfig.cmake ${LIBDIR}/pkgconfig/rtscache.pc
             ${LIBDIR}/pkgconfig/tarnhost.pc ${LIBDIR}/${PLUGIN_SONAME} ${LIBDIR}/${HOST_SONAME}
             ${LIBDIR}/libRTSCache.so ${LIBDIR}/libtarnhost.so)
foreach(package librtscache5 librtscache-dev rtscache-tools rtscache-dbg)
  list(APPEND required share/doc/${package}/copyright share/doc/${package}/changelog.Debian.gz)
endforeach()
foreach(file ${required})
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "the installation lacks ${file}")
  endif()
endforeach()
# Each installed binary's debug symbols, under its build ID.
file(GLOB programs ${prefix}/bin/*)
foreach(binary ${prefix}/${LIBDIR}/${PLUGIN_SONAME} ${prefix}/${LIBDIR}/${HOST_SONAME} ${programs})
  run(${READELF} -n ${binary})
  if(NOT run_out MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
    message(FATAL_ERROR "${binary} has no build ID")
  endif()
  if(NOT EXISTS ${prefix}/lib/debug/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug)
    message(FATAL_ERROR "the installation lacks the debug symbols of ${binary}")
  endif()
endforeach()

# The on-access host's service, where it is built, naming the program where it was installed.
if(EXISTS ${prefix}/bin/rtscache-onaccess)
  set(unit ${prefix}/lib/systemd/system/rtscache-onaccess.service)
  if(NOT EXISTS ${unit})
    message(FATAL_ERROR "the installation lacks lib/systemd/system/rtscache-onaccess.service")
  endif()
  file(READ ${unit} unit_text)
  if(NOT unit_text MATCHES "\nExecStart=${WORK}/installed/bin/rtscache-onaccess ")
    message(FATAL_ERROR "the installed unit does not run ${WORK}/installed/bin/rtscache-onaccess:\n${unit_text}")
  endif()
endif()

run(${CMAKE_COMMAND} -S ${SOURCE}/examples -B ${WORK}/example-cmake -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${WORK}/example-cmake)
expect_done(${WORK}/example-cmake/minimal_host)

# A C++ program of the reference host platform's C interface.
file(WRITE ${WORK}/tarn/tarn_user.cpp [[
#include <cstdio>

#include "tarn/tarn_msg.h"

int main() {
  TARN_DataHandle handle{};
  uint32_t name = 0;
  if (TARN_Msg_CreateDataHandle(24101, &handle) < 0) return 1;
  if (TARN_Msg_GetNameID(handle, &name) < 0 || name != 24101) return 2;
  if (TARN_Msg_DestroyDataHandle(&handle) < 0) return 3;
  std::puts("tarnhost message 24101 made and destroyed");
  return 0;
}
]])
file(WRITE ${WORK}/tarn/CMakeLists.txt [[
cmake_minimum_required(VERSION 3.25)
project(TarnUser LANGUAGES CXX)
find_package(RTSCache 5 CONFIG REQUIRED COMPONENTS ${RTS_COMPONENTS} OPTIONAL_COMPONENTS ${RTS_OPTIONAL})
foreach(component ${RTS_COMPONENTS} ${RTS_OPTIONAL})
  message(STATUS "component ${component}: ${RTSCache_${component}_FOUND}")
endforeach()
add_executable(tarn_user tarn_user.cpp)
target_link_libraries(tarn_user PRIVATE RTSCache::tarnhost)
]])
# The package's components: the known ones found, an unknown optional one reported as
# missing, an unknown required one refused with its name.
foreach(case "rtscache|tarnhost||0" "tarnhost|boundary|nosuch|0" "rtscache|nosuch||1")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 first)
  list(GET case 1 second)
  list(GET case 2 optional)
  list(GET case 3 refused)
  set(build ${WORK}/tarn-${first}-${second}-${optional})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK}/tarn -B ${build} -DCMAKE_PREFIX_PATH=${prefix}
                          "-DRTS_COMPONENTS=${first};${second}" "-DRTS_OPTIONAL=${optional}"
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(refused)
    if(code EQUAL 0 OR NOT err MATCHES "no component ${second} in this package")
      message(FATAL_ERROR "find_package(RTSCache COMPONENTS ${first} ${second}) was not refused by name:\n${out}\n${err}")
    endif()
    continue()
  endif()
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "find_package(RTSCache COMPONENTS ${first} ${second}) failed:\n${out}\n${err}")
  endif()
  if(NOT out MATCHES "component ${first}: TRUE" OR NOT out MATCHES "component ${second}: TRUE")
    message(FATAL_ERROR "the components ${first} and ${second} were not both found:\n${out}")
  endif()
  if(optional AND NOT out MATCHES "component ${optional}: FALSE")
    message(FATAL_ERROR "the unknown optional component ${optional} was not reported missing:\n${out}")
  endif()
  run(${CMAKE_COMMAND} --build ${build})
  run(${build}/tarn_user)
endforeach()

if(PKG_CONFIG)
  set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
  # The flags give no run-time search path (it would be every consumer's); this program
  # names the moved tree's library folder itself.
  run(${PKG_CONFIG} --variable=libdir rtscache)
  string(STRIP "${run_out}" libdir)
  foreach(pc rtscache tarnhost)
    run(${PKG_CONFIG} --cflags --libs ${pc})
    if(run_out MATCHES "rpath")
      message(FATAL_ERROR "pkg-config's flags for ${pc} put a search path into the consumer: ${run_out}")
    endif()
    separate_arguments(flags_${pc} UNIX_COMMAND "${run_out}")
  endforeach()
  run(cc -std=c99 -Wall -Wextra -Werror ${SOURCE}/examples/minimal_host.c ${flags_rtscache} -Wl,-rpath,${libdir}
      -o ${WORK}/minimal_host_pc)
  expect_done(${WORK}/minimal_host_pc)
  run(c++ -Wall -Wextra -Werror ${WORK}/tarn/tarn_user.cpp ${flags_tarnhost} -Wl,-rpath,${libdir} -o ${WORK}/tarn_user_pc)
  run(${WORK}/tarn_user_pc)
endif()
file(REMOVE_RECURSE ${WORK})
