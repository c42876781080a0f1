#include "agents/launch/hooks.h"
#include "agents/outside_files/parse_toml.h"

namespace agents::launch {

std::vector<std::string> codex_user_notify(std::string_view config_toml) {
  const std::optional<toml::table> config = outside_files::parse_toml(config_toml);
  if (!config) return {};
  const toml::array* notify = config->get_as<toml::array>("notify");
  if (notify == nullptr) return {};
  std::vector<std::string> out;
  for (const toml::node& element : *notify) {
    const auto* text = element.as_string();
    // A command with one piece left out would run something else.
    if (text == nullptr) return {};
    out.push_back(text->get());
  }
  // A launch's own chain (tool path, "codex-notify", ...) written into the
  // file by hand or by an older launch: chaining it again would loop.
  if (out.size() >= 2 && out[1] == "codex-notify") return {};
  return out;
}

}  // namespace agents::launch
