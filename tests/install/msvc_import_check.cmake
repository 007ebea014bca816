# The MSVC import libraries of the Windows build: each DLL's .def and .lib name exactly
# the DLL's C exports (its unmangled names, read here from the DLL itself); the plug-in's
# are its ten entry points, the host platform's are all declared in its C headers.
# cmake -DOBJDUMP=<objdump> -DNM=<llvm-nm> -DFOLDER=<folder of the .def and .lib files>
#       -DPLUGIN_DLL=<RTSCache.dll> -DHOST_DLL=<tarnhost.dll> -DHEADERS=<include/tarn> -P ...
cmake_minimum_required(VERSION 3.25)

function(c_exports dll out)
  execute_process(COMMAND ${OBJDUMP} -p ${dll} OUTPUT_VARIABLE dump COMMAND_ERROR_IS_FATAL ANY)
  string(FIND "${dump}" "[Ordinal/Name Pointer] Table" start)
  string(SUBSTRING "${dump}" ${start} -1 table)
  string(REGEX MATCHALL "\n\t\\[ *[0-9]+\\] [A-Za-z_][A-Za-z0-9_]*" entries "${table}")
  set(names "")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE ".*\\] " "" name "${entry}")
    if(NOT name MATCHES "^_Z")
      list(APPEND names ${name})
    endif()
  endforeach()
  list(SORT names)
  set(${out} ${names} PARENT_SCOPE)
endfunction()

function(expect_same what expected actual)
  if(NOT "${expected}" STREQUAL "${actual}")
    message(FATAL_ERROR "${what}:\n  expected ${expected}\n  found    ${actual}")
  endif()
endfunction()

file(GLOB headers ${HEADERS}/*.h)
set(declarations "")
foreach(header ${headers})
  file(READ ${header} text)
  string(APPEND declarations "${text}")
endforeach()

set(plugin_exports Plugin_Interface_CallFunc Plugin_Interface_GetModuleID Plugin_Interface_GetModuleVersion
    Plugin_Interface_Initialize Plugin_Interface_OnNotify Plugin_Interface_PostInitialize
    Plugin_Interface_PreUninitialize Plugin_Interface_QueryInterface Plugin_Interface_Release
    Plugin_Interface_Uninitialize)
foreach(dll ${PLUGIN_DLL} ${HOST_DLL})
  get_filename_component(name ${dll} NAME_WE)
  c_exports(${dll} exports)
  if(dll STREQUAL PLUGIN_DLL)
    expect_same("the C exports of ${name}.dll" "${plugin_exports}" "${exports}")
  else()
    if(NOT exports)
      message(FATAL_ERROR "${name}.dll exports no C function")
    endif()
    foreach(export ${exports})
      if(NOT declarations MATCHES "TARN_API[^;]*[ *]${export}\\(")
        message(FATAL_ERROR "${name}.dll exports ${export}, which no header of ${HEADERS} declares")
      endif()
    endforeach()
  endif()

  file(STRINGS ${FOLDER}/${name}.def def_lines)
  list(GET def_lines 0 library)
  expect_same("the library line of ${name}.def" "LIBRARY ${name}.dll" "${library}")
  list(FIND def_lines "EXPORTS" exports_line)
  math(EXPR first "${exports_line} + 1")
  list(SUBLIST def_lines ${first} -1 def_names)
  list(TRANSFORM def_names STRIP)
  list(SORT def_names)
  expect_same("the names of ${name}.def" "${exports}" "${def_names}")

  execute_process(COMMAND ${NM} ${FOLDER}/${name}.lib OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL " __imp_[A-Za-z0-9_]+" imports "${symbols}")
  list(TRANSFORM imports REPLACE " __imp_" "")
  list(SORT imports)
  expect_same("the imports of ${name}.lib" "${exports}" "${imports}")
endforeach()
