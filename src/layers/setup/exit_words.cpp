/*
 * Puts an exit status into words for messages; a nonzero signal takes precedence over the exit
 * code.
 */
#include "layers/setup/exit_words.h"

#include <string.h>

#include <fmt/format.h>

namespace layers::setup {

std::string exit_words(const sys::ExitStatus& status) {
  if (status.signal == 0) return fmt::format("exit status: {}", status.code);
  // Gives the name without its prefix, "KILL" for 9, and null for an unknown signal, which is then
  // shown by number alone.
  const char* name = ::sigabbrev_np(status.signal);
  std::string words = name != nullptr ? fmt::format("signal: {} (SIG{})", status.signal, name)
                                      : fmt::format("signal: {}", status.signal);
  if (status.core_dumped) words += " (core dumped)";
  return words;
}

}  // namespace layers::setup
