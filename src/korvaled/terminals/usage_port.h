#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The little the terminal registry asks of the service's usage scanning:
// learn the transcript folders a new terminal's environment names, and say
// whether a Codex peer sits at a usage limit. Until usage scanning is built
// the quiet hub below learns nothing and never holds.
namespace korvaled::terminals {

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

class UsageHub {
 public:
  virtual ~UsageHub() = default;
  virtual void watch_env(std::string_view peer_id, const EnvPairs& env) = 0;
  virtual std::optional<std::string> codex_hold(std::string_view peer_id, std::int64_t now_ms) = 0;
};

std::shared_ptr<UsageHub> quiet_usage();

}  // namespace korvaled::terminals
