#pragma once

#include <string>

#include "korvale-desktop/terminal_hub/hub.h"
#include "korvale-desktop/usage_stats/source.h"

// The usage statistics worker's way to one host: each request goes straight
// to the hub's current connection (not through the job loop), from the
// worker's own thread.
namespace korvale_desktop::terminal_hub {

class HubSource final : public usage_stats::Source {
 public:
  HubSource(std::string key, TerminalHub hub) : key_(std::move(key)), hub_(std::move(hub)) {}

  std::string key() const override { return key_; }
  std::uint64_t generation() const override;
  bool connected() const override;
  std::expected<std::optional<host_wire::usage::Batch>, usage_stats::SourceError> call(
      usage_stats::UsageRequest request) override;

 private:
  std::string key_;
  TerminalHub hub_;
};

}  // namespace korvale_desktop::terminal_hub
