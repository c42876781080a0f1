korvale_fuzz_target(sock_diag_answer SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_sock_diag_answer.cpp DEPS bridge_net)
