korvale_fuzz_target(proc_net_table SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_proc_net_table.cpp DEPS bridge_net)
