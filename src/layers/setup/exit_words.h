#pragma once

#include <string>

// A wait status in the words people read: "exit status: 3",
// "signal: 9 (SIGKILL)", "signal: 11 (SIGSEGV) (core dumped)".
namespace layers::setup {

std::string exit_words(int wait_status);

}  // namespace layers::setup
