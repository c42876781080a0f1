/*
 * Holds the variables in a map built from the process's block, so a later set or unset changes the
 * map and leaves the process's own environment alone.
 */
#include "korvale-cli/environment.h"

#include "platform/sys/environment_block.h"
#include "platform/text/utf8.h"
#include "store/path_text.h"

extern char** environ;

namespace korvale_cli {

Environment Environment::from_process() {
  auto vars = sys::environment_block(environ);
  return Environment(std::map<std::string, std::string, std::less<>>(vars.begin(), vars.end()));
}

std::optional<std::string_view> Environment::raw(std::string_view name) const {
  const auto found = vars_.find(name);
  if (found == vars_.end()) return std::nullopt;
  // The view points into the map's own string, so it must not be used after that name is unset or
  // set again.
  return std::string_view(found->second);
}

std::optional<std::string_view> Environment::text(std::string_view name) const {
  auto value = raw(name);
  if (!value || !text::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

void Environment::unset(std::string_view name) {
  const auto found = vars_.find(name);
  if (found != vars_.end()) vars_.erase(found);
}

}  // namespace korvale_cli
