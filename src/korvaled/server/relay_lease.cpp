#include "korvaled/server/relay_lease.h"

namespace korvaled::server::relay_lease {

ServicePass::~ServicePass() {
  if (leases_ != nullptr) leases_->end_pass(key_);
}

RelayGrant RelayLeases::claim(const std::string& key, std::uint64_t conn, bool writable,
                              const std::optional<std::string>& driver, Clock::time_point now,
                              Clock::duration patience) {
  if (!writable) return host_wire::relay::grant::Held{driver.value_or("another desktop")};
  std::unique_lock service_lock(service_mutex_);
  if (service_.contains(key)) {
    {
      std::lock_guard lock(waiting_mutex_);
      ++waiting_[key];
    }
    const bool free = released_.wait_for(service_lock, patience, [&] { return !service_.contains(key); });
    {
      std::lock_guard lock(waiting_mutex_);
      if (auto it = waiting_.find(key); it != waiting_.end() && --it->second == 0) waiting_.erase(it);
    }
    // The desktop claims again at its next beat; the pass gives way by then.
    if (!free) return host_wire::relay::grant::Held{std::string(kServiceHolder)};
  }
  {
    std::lock_guard lock(grants_mutex_);
    grants_[key] = Grant{conn, now + kGrantLength};
  }
  return host_wire::relay::grant::Granted{
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(kGrantLength).count())};
}

bool RelayLeases::desktop_relays(const std::string& key, Clock::time_point now) {
  std::lock_guard lock(grants_mutex_);
  const auto it = grants_.find(key);
  return it != grants_.end() && now < it->second.until;
}

bool RelayLeases::claim_waiting(const std::string& key) {
  std::lock_guard lock(waiting_mutex_);
  return waiting_.contains(key);
}

std::optional<ServicePass> RelayLeases::service_pass(const std::string& key, Clock::time_point now) {
  std::lock_guard lock(service_mutex_);
  if (service_.contains(key) || desktop_relays(key, now)) return std::nullopt;
  service_.insert(key);
  return ServicePass(key, this);
}

void RelayLeases::end_pass(const std::string& key) {
  {
    std::lock_guard lock(service_mutex_);
    service_.erase(key);
  }
  released_.notify_all();
}

void RelayLeases::release(std::uint64_t conn) {
  std::lock_guard lock(grants_mutex_);
  std::erase_if(grants_, [&](const auto& entry) { return entry.second.conn == conn; });
}

}  // namespace korvaled::server::relay_lease
