#pragma once
// Placeholder until the hook wiring lands; replaced by the real header.
#include <string>
#include <string_view>
#include <vector>
namespace agents::launch {
std::vector<std::string> codex_user_notify(std::string_view config_toml);
}
