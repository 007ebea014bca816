# Function 8 in a fixed single-thread run, for instruction and cache-miss counts under
# valgrind (a plain program).
rts_add_bench(scan_path_probe
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/scan_path_probe.cpp ${CMAKE_CURRENT_LIST_DIR}/bench_paths.cpp
          ${CMAKE_CURRENT_LIST_DIR}/bench_plugin.cpp
  LIBS rts_plugin_host rts_service)
