#pragma once

#include <string>

#include "host_wire/body.h"
#include "korvaled/ports/port_result.h"

// Usage statistics as desktops configure, pull and acknowledge them.
namespace korvaled::ports {

class UsageStats {
 public:
  virtual ~UsageStats() = default;
  virtual PortResult<void> config(const host_wire::usage::Config& request) = 0;
  virtual PortResult<host_wire::usage::Batch> pull(const host_wire::usage::Pull& request) = 0;
  virtual PortResult<void> ack(const host_wire::usage::Ack& request) = 0;
  virtual PortResult<void> clear(const std::string& consumer) = 0;
  virtual void save_cursors_now() = 0;
};

}  // namespace korvaled::ports
