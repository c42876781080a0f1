#include "host_client/handshakes.h"

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>

namespace host_client::client::handshakes {

namespace {

using Clock = std::chrono::steady_clock;

struct Entry {
  std::map<std::uint64_t, Clock::time_point> running;
  std::set<std::uint64_t> abandoned;
};

// Changes are complete before the mutex is released, so the map stays
// consistent whoever held it last.
struct Registry {
  std::mutex mutex;
  std::map<std::string, Entry> entries;
};

Registry& registry() {
  static Registry* r = new Registry;  // lives as long as handshake threads may
  return *r;
}

std::atomic<std::uint64_t> next_id{1};

}  // namespace

Running::~Running() {
  if (id_ == 0) return;
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.entries.find(address_);
  if (it == r.entries.end()) return;
  it->second.running.erase(id_);
  it->second.abandoned.erase(id_);
  if (it->second.running.empty()) r.entries.erase(it);
}

std::expected<Running, std::chrono::nanoseconds> start(const std::string& address) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  Entry& entry = r.entries[address];
  const auto now = Clock::now();
  std::optional<Clock::time_point> oldest;
  for (const std::uint64_t id : entry.abandoned) {
    auto it = entry.running.find(id);
    if (it == entry.running.end()) continue;
    if (!oldest || it->second < *oldest) oldest = it->second;
  }
  if (oldest) return std::unexpected(std::max(Clock::duration::zero(), now - *oldest));
  const std::uint64_t id = next_id.fetch_add(1);
  entry.running.emplace(id, now);
  return Running(address, id);
}

void abandon(const std::string& address, std::uint64_t id) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.entries.find(address);
  if (it != r.entries.end() && it->second.running.contains(id)) it->second.abandoned.insert(id);
}

size_t running(const std::string& address) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.entries.find(address);
  return it == r.entries.end() ? 0 : it->second.running.size();
}

}  // namespace host_client::client::handshakes
