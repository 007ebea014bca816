# rtscache-host.exe started from another folder, whose current folder holds planted
# copies of RTSCache.dll, tarnhost.dll and sqlite3.dll, loads its own libraries from
# its own folder: the run succeeds and no planted library leaves its marker.
# cmake -DEMULATOR=<runner|...> -DHOST=<rtscache-host.exe> -DPLANTED=<planted DLL> -DWORK=<scratch> -P ...
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/tree)
file(WRITE ${WORK}/tree/a.txt "one\n")
foreach(name RTSCache.dll tarnhost.dll sqlite3.dll)
  file(COPY_FILE ${PLANTED} ${WORK}/${name})
endforeach()

execute_process(COMMAND ${EMULATOR} ${HOST} --no-progress -w ${WORK}/work ${WORK}/tree
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(loaded FALSE)
if(EXISTS ${WORK}/planted-library-loaded.txt)
  set(loaded TRUE)
endif()
file(REMOVE_RECURSE ${WORK})
if(loaded)
  message(FATAL_ERROR "a planted library of the current folder was loaded (exit ${code}):\n${out}\n${err}")
endif()
if(NOT code EQUAL 0 OR NOT out MATCHES "pass 1: 1 files")
  message(FATAL_ERROR "rtscache-host from another folder: exit ${code}\n${out}\n${err}")
endif()
