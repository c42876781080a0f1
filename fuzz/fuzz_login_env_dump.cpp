// Any bytes as the environment the user's shell dumped (--printenv) or as
// the cached "environment.json": read as text and from the state folder.
// Nothing may crash; both reads agree, what reads writes back to the same
// text, and the pairs a terminal starts from hold every name once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "korvaled/startup/login_env.h"
#include "korvaled/terminals/login_environment.h"
#include "scratch_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace login_env = korvaled::startup::login_env;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto env = login_env::decode(text);
  const auto folder = fuzz::empty_scratch_folder();
  test_support::write_file(folder / login_env::kCacheFile, std::string(text));
  auto loaded = login_env::load(folder);
  if (loaded.has_value() != env.has_value()) std::abort();
  if (!env) return 0;
  if (*loaded != *env) std::abort();

  const std::string written = login_env::encode(*env);
  auto again = login_env::decode(written);
  if (!again || login_env::encode(*again) != written) std::abort();

  std::erase_if(*env, [](const auto& pair) { return login_env::excluded(pair.first); });
  korvaled::terminals::LoginEnvironment login;
  login.set(login_env::sorted(std::move(*env)));
  const auto pairs = login.for_terminal({{"TERM", "xterm-256color"}}, {"PATH"});
  std::set<std::string> names;
  for (const auto& [name, value] : pairs) {
    if (!names.insert(name).second || name == "PATH") std::abort();
  }
  if (login.var("TERM")) std::abort();
  return 0;
}
