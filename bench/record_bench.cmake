# Functions 9, 10 and 11: creating with evictions, refreshing, file-copy look-ups.
rts_add_bench(record_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/record_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/bench_paths.cpp
          ${CMAKE_CURRENT_LIST_DIR}/bench_plugin.cpp ${CMAKE_CURRENT_LIST_DIR}/bench_main.cpp
  LIBS rts_plugin_host rts_service)
