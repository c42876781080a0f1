#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "host_wire/relay.h"

// Who relays the bridge items of one canvas layer: a desktop, by claiming a
// 5-second grant over its connection and claiming again before it runs out,
// or the service itself, for the length of one relay pass. A desktop's claim
// waits while a service pass of that layer runs; the service gives way as
// soon as a claim waits. Layers are keyed by their bridge endpoint name.
//
// Lock order: `service` before `grants`, `service` before `waiting`.
namespace korvaled::server::relay_lease {

using Clock = std::chrono::steady_clock;
using host_wire::relay::RelayGrant;

inline constexpr auto kGrantLength = std::chrono::seconds(5);
// How long a claim waits behind a service pass (which may be blocked on a
// far machine) before it is told the service holds the layer for now.
inline constexpr auto kClaimPatience = std::chrono::seconds(5);
inline constexpr std::string_view kServiceHolder = "this computer's Korvale service";

class RelayLeases;

// The service's hold on one layer; dropping it ends the pass and wakes the
// claims that waited for it.
class ServicePass {
 public:
  ServicePass(ServicePass&& other) noexcept : key_(std::move(other.key_)), leases_(other.leases_) {
    other.leases_ = nullptr;
  }
  ServicePass& operator=(ServicePass&&) = delete;
  ~ServicePass();
  const std::string& key() const { return key_; }

 private:
  friend class RelayLeases;
  ServicePass(std::string key, RelayLeases* leases) : key_(std::move(key)), leases_(leases) {}
  std::string key_;
  RelayLeases* leases_;
};

class RelayLeases {
 public:
  // May block while a service pass holds the key.
  RelayGrant claim(const std::string& key, std::uint64_t conn, bool writable, const std::optional<std::string>& driver,
                   Clock::time_point now, Clock::duration patience = kClaimPatience);
  bool desktop_relays(const std::string& key, Clock::time_point now);
  bool claim_waiting(const std::string& key);
  std::optional<ServicePass> service_pass(const std::string& key, Clock::time_point now);
  void release(std::uint64_t conn);

 private:
  friend class ServicePass;
  void end_pass(const std::string& key);

  struct Grant {
    std::uint64_t conn = 0;
    Clock::time_point until;
  };

  std::mutex grants_mutex_;
  std::map<std::string, Grant> grants_;
  std::mutex service_mutex_;
  std::set<std::string> service_;
  std::condition_variable released_;
  std::mutex waiting_mutex_;
  std::map<std::string, std::uint64_t> waiting_;
};

}  // namespace korvaled::server::relay_lease
