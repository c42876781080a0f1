korvale_fuzz_target(sock_diag_answer SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sock_diag_answer.cpp DEPS bridge_net)
