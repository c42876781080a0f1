#include "layers/setup/exit_words.h"

#include <string.h>
#include <sys/wait.h>

#include <fmt/format.h>

namespace layers::setup {

std::string exit_words(int wait_status) {
  if (WIFEXITED(wait_status)) return fmt::format("exit status: {}", WEXITSTATUS(wait_status));
  if (WIFSIGNALED(wait_status)) {
    const int signal = WTERMSIG(wait_status);
    const char* name = ::sigabbrev_np(signal);
    std::string words = name != nullptr ? fmt::format("signal: {} (SIG{})", signal, name) : fmt::format("signal: {}", signal);
    if (WCOREDUMP(wait_status)) words += " (core dumped)";
    return words;
  }
  return fmt::format("unrecognised wait status: {} {:#x}", wait_status, wait_status);
}

}  // namespace layers::setup
