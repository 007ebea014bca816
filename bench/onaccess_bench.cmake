# Open and close of files on a tmpfs: with no listener, with a listener that allows at
# once (the floor), and with rtscache-onaccess answering from the cache. Needs root.
if(TARGET rtscache-onaccess)
  rts_add_bench(onaccess_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/onaccess_bench.cpp
    LIBS rts_platform)
  target_compile_definitions(onaccess_bench PRIVATE RTS_ONACCESS_PROGRAM_PATH="$<TARGET_FILE:rtscache-onaccess>")
  add_dependencies(onaccess_bench rtscache-onaccess)
endif()
