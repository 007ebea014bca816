# Runs the built rtscache-host and rtscache-inspect as a user would: a first run scans a
# small tree, the next run finds it all spared by the reloaded cache file, the inspector
# reads that file, and the documented exit codes come out.
# cmake -DHOST=... -DINSPECT=... -DWORK=... -P programs_check.cmake
file(REMOVE_RECURSE ${WORK})
foreach(i RANGE 1 12)
  file(WRITE ${WORK}/tree/folder${i}/file${i}.txt "content of file ${i}\n")
endforeach()
file(WRITE ${WORK}/tree/top.txt "top\n")
# A file changed within the file clock's tick of its scan is not recorded clean: let the
# clock move on (two seconds cover file systems that keep whole seconds).
execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 2)

function(run_checked expected_code)
  cmake_parse_arguments(R "" "OUT;ERR" "COMMAND" ${ARGN})
  execute_process(COMMAND ${R_COMMAND} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT code EQUAL expected_code)
    message(FATAL_ERROR "${R_COMMAND}: exit ${code}, expected ${expected_code}\n${out}\n${err}")
  endif()
  set(${R_OUT} "${out}" PARENT_SCOPE)
  set(${R_ERR} "${err}" PARENT_SCOPE)
endfunction()

function(expect_match text pattern)
  if(NOT text MATCHES "${pattern}")
    message(FATAL_ERROR "expected /${pattern}/ in:\n${text}")
  endif()
endfunction()

set(host ${HOST} --work ${WORK}/work --threads 2 ${WORK}/tree)
run_checked(0 COMMAND ${host} OUT first)
expect_match("${first}" "pass 1: 13 files in [^\n]*: 13 scanned, 0 spared")
run_checked(0 COMMAND ${host} OUT second)
expect_match("${second}" "pass 1: 13 files in [^\n]*: 0 scanned, 13 spared")
expect_match("${second}" "scans spared +13\n")

# The two runs' history, drawn.
if(PYTHON)
  run_checked(0 COMMAND ${PYTHON} ${PLOT} --out ${WORK}/history.png ${WORK}/work/history.jsonl OUT plotted)
  expect_match("${plotted}" "2 runs drawn")
  file(READ ${WORK}/history.png png_head LIMIT 8 HEX)
  if(NOT png_head STREQUAL "89504e470d0a1a0a")
    message(FATAL_ERROR "plot-history wrote no PNG: ${png_head}")
  endif()
endif()

# An output that cannot be written (here /dev/full; a closed pipe is the same to the host,
# which ignores SIGPIPE) ends the run the careful way: saved, exit 10.
execute_process(COMMAND ${host} OUTPUT_FILE /dev/full RESULT_VARIABLE full_code ERROR_VARIABLE full_err)
if(NOT full_code EQUAL 10 OR NOT full_err MATCHES "the output was closed")
  message(FATAL_ERROR "an output that fails: exit ${full_code}, expected 10\n${full_err}")
endif()

run_checked(0 COMMAND ${INSPECT} ${WORK}/work/install/backup/30004/Cache.dat OUT inspected)
expect_match("${inspected}" "table 0: 13 records")
expect_match("${inspected}" "result +valid\n")

run_checked(4 COMMAND ${host} --plugin ${WORK}/no-plugin.so ERR missing)
expect_match("${missing}" "cannot load the plug-in library")
run_checked(2 COMMAND ${host} --threads none ERR usage)
expect_match("${usage}" "--threads expects a number")
file(WRITE ${WORK}/bad.ini "bucket_depth = deep\n")
run_checked(3 COMMAND ${host} --settings ${WORK}/bad.ini ERR settings)
expect_match("${settings}" "bad.ini:1: bucket_depth expects 0 \\(no limit\\) or 1 to 1024")
run_checked(1 COMMAND ${INSPECT} ${WORK}/work/settings.ini ERR damaged)
expect_match("${damaged}" "damaged at offset 0 \\(signature\\)")
