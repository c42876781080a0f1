// Any bytes as korvaled's command line, split into arguments at NUL bytes.
// Nothing may crash; a line that reads gives a mode the checks accept or
// refuse with a message, and a process id that reads writes back to the
// same number.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvaled/startup/options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace options = korvaled::startup::options;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  for (size_t start = 0; start <= bytes.size();) {
    const size_t end = std::min(bytes.find('\0', start), bytes.size());
    args.emplace_back(bytes.substr(start, end - start));
    start = end + 1;
  }

  for (const std::string& arg : args) {
    auto pid = options::parse_pid(arg);
    if (pid && options::parse_pid(std::to_string(*pid)) != pid) std::abort();
    if (!pid && pid.error().empty()) std::abort();
  }

  auto parsed = options::parse(args);
  if (!parsed) {
    if (parsed.error().message.empty() || parsed.error().render().empty()) std::abort();
    return 0;
  }
  if (const auto* o = std::get_if<options::Options>(&*parsed)) {
    const auto modes = options::check_modes(*o);
    const auto proxy = options::check_proxy_flags(*o);
    if (modes && modes->message.empty()) std::abort();
    if (proxy && proxy->message.empty()) std::abort();
    // Accepted options never combine the two modes.
    if (!modes && !proxy && o->end_service && o->proxy) std::abort();
    if (!modes && o->pid && !o->end_service) std::abort();
  }
  return 0;
}
