/*
 * Each hub keeps a mutex-guarded list of subscribers and drops dead ones while it publishes, so a
 * failed send doubles as clean-up. An intent is recorded under its request id before it goes out,
 * and take() later trades that id once for the endpoint that asked. Notes go to all live
 * subscribers except the writer's own connection, while a web address stops at the first sink that
 * accepts it.
 */
#include "korvaled/bridges/host_port/hubs.h"

#include <algorithm>

namespace korvaled::bridges {

void IntentHub::subscribe(Sender sender) {
  std::lock_guard lock(subscribers_mutex_);
  std::erase_if(subscribers_, [](const Sender& s) { return s->closed(); });
  subscribers_.push_back(std::move(sender));
}

std::expected<void, Error> IntentHub::send(const std::string& endpoint, const IntentRequest& request,
                                           Clock::time_point now) {
  {
    // The entry has to exist before any desktop sees the request, since an answer can reach take()
    // while the sends are still running. This lock ends with its block, so pending_mutex_ is not
    // held when subscribers_mutex_ is taken, which keeps the lock order.
    std::lock_guard lock(pending_mutex_);
    // Unanswered requests have no timer; they are swept here on the next send. An entry sent
    // exactly 900 seconds ago already goes.
    std::erase_if(pending_, [&](const auto& entry) { return entry.second.sent <= now - kPendingLife; });
    pending_[request.id] = Pending{endpoint, now};
  }
  std::lock_guard lock(subscribers_mutex_);
  std::erase_if(subscribers_, [&](const Sender& s) { return !s->send(request); });
  // The erase above removed each channel that refused the request, so whoever is left has received
  // it.
  if (!subscribers_.empty()) return {};
  std::lock_guard pending_lock(pending_mutex_);
  pending_.erase(request.id);
  return std::unexpected(Error::unavailable(std::string(kNoDesktop)));
}

std::optional<std::string> IntentHub::take(const std::string& id) {
  std::lock_guard lock(pending_mutex_);
  auto found = pending_.find(id);
  if (found == pending_.end()) return std::nullopt;
  // The endpoint is moved out before the erase destroys its entry; a second take() of the same id
  // finds nothing.
  std::string endpoint = std::move(found->second.endpoint);
  pending_.erase(found);
  return endpoint;
}

size_t IntentHub::pending() const {
  std::lock_guard lock(pending_mutex_);
  return pending_.size();
}

void NoteHub::subscribe(std::uint64_t connection, Sender sender) {
  std::lock_guard lock(mutex_);
  subscribers_.emplace_back(connection, std::move(sender));
}

void NoteHub::changed(const std::string& workspace, const std::string& canvas, std::uint64_t node,
                      std::optional<std::uint64_t> origin) {
  std::lock_guard lock(mutex_);
  std::erase_if(subscribers_, [&](const auto& subscriber) {
    if (subscriber.second->closed()) return true;
    // Returning false keeps the writer subscribed without sending to it. The closed check comes
    // first so that a dead origin is still removed.
    if (origin && subscriber.first == *origin) return false;
    return !subscriber.second->send(NoteChange{workspace, canvas, node});
  });
}

void NoteHub::changed_in(const std::string& prefix, std::uint64_t node, std::optional<std::uint64_t> origin) {
  // The last colon is the cut: "w1:c1@review" gives workspace "w1" and canvas "c1@review".
  const auto colon = prefix.rfind(':');
  if (colon == std::string::npos) return;
  changed(prefix.substr(0, colon), prefix.substr(colon + 1), node, origin);
}

void UrlHub::add(UrlSink sink) {
  std::lock_guard lock(mutex_);
  sinks_.push_back(std::move(sink));
}

bool UrlHub::open(const std::string& address) {
  // The lock is held across deliver, so a deliver action must not call back into this hub.
  std::lock_guard lock(mutex_);
  std::erase_if(sinks_, [](const UrlSink& s) { return !s.alive->load(); });
  while (!sinks_.empty()) {
    if (sinks_.back().deliver(address)) return true;
    // A sink that refuses is removed for good, not just skipped for this address, and the next
    // newest is tried.
    sinks_.pop_back();
  }
  return false;
}

void UrlHub::prune() {
  std::lock_guard lock(mutex_);
  std::erase_if(sinks_, [](const UrlSink& s) { return !s.alive->load(); });
}

size_t UrlHub::size() {
  std::lock_guard lock(mutex_);
  // Sinks whose connection ended still count until open() or prune() runs.
  return sinks_.size();
}

}  // namespace korvaled::bridges
