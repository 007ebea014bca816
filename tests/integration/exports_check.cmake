# Checks the plug-in's dynamic symbol table: the ten entry points, the two exported
# classes, and nothing else of its internals.
execute_process(COMMAND nm -D --defined-only -C ${LIB} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
set(entry_points Initialize PostInitialize PreUninitialize Uninitialize OnNotify QueryInterface Release
    GetModuleID GetModuleVersion CallFunc)
foreach(name ${entry_points})
  if(NOT symbols MATCHES " T Plugin_Interface_${name}\n")
    message(FATAL_ERROR "missing export Plugin_Interface_${name}")
  endif()
endforeach()
string(REPLACE "\n" ";" lines "${symbols}")
foreach(line ${lines})
  if(line STREQUAL "")
    continue()
  endif()
  # Allowed: the entry points, the exported classes' members and their type information.
  if(line MATCHES " Plugin_Interface_[A-Za-z]+$" OR line MATCHES " (CRTSCacheUtil|IRTSCacheInterface|ICommonPluginInterface)::"
     OR line MATCHES " (typeinfo|typeinfo name|vtable) for (CRTSCacheUtil|IRTSCacheInterface|ICommonPluginInterface)$"
     OR line MATCHES " [ABDGRTV] _(init|fini|edata|end|__bss_start)$" OR line MATCHES " (_init|_fini|_edata|_end|__bss_start)$")
    continue()
  endif()
  message(FATAL_ERROR "unexpected export: ${line}")
endforeach()
