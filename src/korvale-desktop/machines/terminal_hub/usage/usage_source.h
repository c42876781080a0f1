#pragma once

#include <string>

#include "korvale-desktop/machines/terminal_hub/host_calls_face.h"
#include "korvale-desktop/statistics/worker/source.h"

// The usage statistics worker's way to one host: each request goes straight
// to the hub's current connection (not through the job loop), from the
// worker's own thread.
namespace korvale_desktop::machines::terminal_hub {

class HubSource final : public statistics::worker::Source {
 public:
  HubSource(std::string key, HostCalls hub) : key_(std::move(key)), hub_(std::move(hub)) {}

  std::string key() const override { return key_; }
  std::uint64_t generation() const override;
  bool connected() const override;
  std::expected<std::optional<host_wire::usage::Batch>, statistics::worker::SourceError> call(
      statistics::worker::UsageRequest request) override;

 private:
  std::string key_;
  HostCalls hub_;
};

}  // namespace korvale_desktop::machines::terminal_hub
