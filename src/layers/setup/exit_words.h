#pragma once

#include <string>

#include "platform/sys/command.h"

// An exit status in the words people read: "exit status: 3",
// "signal: 9 (SIGKILL)", "signal: 11 (SIGSEGV) (core dumped)".
namespace layers::setup {

std::string exit_words(const sys::ExitStatus& status);

}  // namespace layers::setup
