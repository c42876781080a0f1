#pragma once

#include <string>
#include <string_view>

#include "host_wire/body.h"
#include "korvaled/ports/port_result.h"

// Usage statistics as desktops configure, pull and acknowledge them. Each
// request names the desktop id its connection attached with: a desktop
// speaks for its own consumer only.
namespace korvaled::ports {

class UsageStats {
 public:
  virtual ~UsageStats() = default;
  virtual PortResult<void> config(const host_wire::usage::Config& request, std::string_view attached_id) = 0;
  virtual PortResult<host_wire::usage::Batch> pull(const host_wire::usage::Pull& request,
                                                   std::string_view attached_id) = 0;
  virtual PortResult<void> ack(const host_wire::usage::Ack& request, std::string_view attached_id) = 0;
  virtual PortResult<void> clear(const std::string& consumer, std::string_view attached_id) = 0;
  virtual void save_cursors_now() = 0;
};

}  // namespace korvaled::ports
