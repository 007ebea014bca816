# Installs the build into a scratch prefix as an integrator would, moves the installed
# tree, and builds and runs the minimal host against it twice: through the CMake
# package (find_package) and through pkg-config.
# cmake -DBUILD=<build tree> -DSOURCE=<source tree> -DWORK=<scratch folder> [-DPKG_CONFIG=<pkg-config>] -P ...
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
foreach(required include/rtscache/rtscache.h include/rtscache/rtscache_version.h include/tarn/tarn_types.h
                 share/man/man1/rtscache-host.1 share/man/man1/rtscache-inspect.1 lib/cmake/RTSCache/RTSCacheConfig.cmake)
  if(NOT EXISTS ${prefix}/${required})
    message(FATAL_ERROR "the installation lacks ${required}")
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

if(PKG_CONFIG)
  set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
  run(${PKG_CONFIG} --cflags --libs rtscache)
  separate_arguments(flags UNIX_COMMAND "${run_out}")
  run(cc -std=c99 -Wall -Wextra -Werror ${SOURCE}/examples/minimal_host.c ${flags} -o ${WORK}/minimal_host_pc)
  expect_done(${WORK}/minimal_host_pc)
endif()
file(REMOVE_RECURSE ${WORK})
