/*
 * Carries items from each machine's outbox to the machine they are addressed to, one pass per
 * call. relay_once_stamped routes an item, may add a stamp line, forwards it, and then
 * acknowledges, rejects or postpones it at its origin. Backoff remembers between passes how long
 * each postponed item still waits and since when it has been refused; the caller owns it and
 * passes the time in. An item is settled at its origin only after the destination has answered, so
 * an interruption in between leads to a repeat, not a loss.
 */
#include "bridge_core/crossing/relay.h"

#include <algorithm>
#include <set>

namespace bridge_core::relay {

namespace hb = host_wire::bridge;

// An id with no entry has nothing to wait for and may go at once.
bool Backoff::ready(const std::string& id, uint64_t now) const {
  const Wait* wait = find(id);
  return wait == nullptr || now >= wait->due;
}

// The delay doubles on each call until it reaches kLongestDelayMs.
void Backoff::later(const std::string& id, uint64_t now, std::optional<std::string> reason) {
  const Wait* previous = find(id);
  Wait next;
  next.delay = previous ? std::min(previous->delay * 2, kLongestDelayMs) : kFirstDelayMs;
  // The give-up clock starts at the first failure that has a reason and is not reset by later
  // ones. A failed call to a machine brings no reason, so such failures alone never start it.
  if (previous && previous->since) {
    next.since = previous->since;
  } else if (reason) {
    next.since = now;
  }
  if (reason) {
    next.reason = std::move(*reason);
  } else if (previous) {
    // Keeps the last known reason, so that given_up() has something to report.
    next.reason = previous->reason;
  }
  next.due = now + next.delay;
  waits_[id] = std::move(next);
}

// Leaves since and reason unset, which also drops a give-up clock already running: an item that
// waits for another home is not given up, however long it takes.
void Backoff::not_mine(const std::string& id, uint64_t now) {
  const Wait* previous = find(id);
  Wait next;
  next.delay = previous ? std::min(previous->delay * 2, kLongestDelayMs) : kFirstDelayMs;
  next.due = now + next.delay;
  next.elsewhere = true;
  waits_[id] = std::move(next);
}

std::optional<std::string> Backoff::given_up(const std::string& id, uint64_t now) const {
  const Wait* wait = find(id);
  if (wait == nullptr || !wait->since) return std::nullopt;
  // A clock that was set back counts as no wait, where the subtraction would wrap to a huge one.
  const uint64_t waited = now > *wait->since ? now - *wait->since : 0;
  if (waited < kGiveUpAfterMs) return std::nullopt;
  // The time is written out in the text, so it has to change together with kGiveUpAfterMs.
  return "not delivered after 10 minutes: " + wait->reason;
}

void Backoff::done(const std::string& id) { waits_.erase(id); }

void Backoff::keep_only(std::span<const std::string> ids) {
  const std::set<std::string_view> wanted(ids.begin(), ids.end());
  std::erase_if(waits_, [&](const auto& entry) { return !wanted.contains(entry.first); });
}

const Wait* Backoff::find(const std::string& id) const {
  const auto it = waits_.find(id);
  return it == waits_.end() ? nullptr : &it->second;
}

// "local" depends on who reads it. An item from the unset host to "m2" gives m2 and the origin
// "local"; one from m2 to "local" gives the unset host and the origin "m2".
std::pair<Host, std::string> route(const Host& from, std::string_view to_host) {
  Host destination;
  if (to_host != "local") destination = std::string(to_host);
  return {std::move(destination), from.value_or("local")};
}

// A line already found anywhere in the text is not added again, so stamping twice has no further
// effect. "P" and "L" give "P", a line break, "L".
void add_line(std::string& text, std::string_view line) {
  if (text.find(line) != std::string::npos) return;
  if (!text.empty() && text.back() != '\n') text.push_back('\n');
  text.append(line);
}

namespace {

// Requests and replies have no kind, so they are neither stamped nor listed in Pass::crossed.
std::optional<CrossedKind> crossing_kind(const hb::Forwarded& body) {
  if (std::holds_alternative<hb::forwarded::Task>(body)) return CrossedKind::Task;
  if (std::holds_alternative<hb::forwarded::Result>(body)) return CrossedKind::Result;
  return std::nullopt;
}

void stamp_body(hb::Forwarded& body, std::string_view line) {
  if (auto* task = std::get_if<hb::forwarded::Task>(&body)) add_line(task->delivery.prompt, line);
  if (auto* result = std::get_if<hb::forwarded::Result>(&body)) add_line(result->result.content, line);
}

RelayPort* port_of(std::span<const PortEntry> ports, const Host& host) {
  for (const auto& entry : ports) {
    if (entry.host == host) return entry.port;
  }
  return nullptr;
}

bool contains(const std::vector<Host>& hosts, const Host& host) {
  return std::find(hosts.begin(), hosts.end(), host) != hosts.end();
}

}  // namespace

Pass relay_once_stamped(std::span<const PortEntry> ports, Backoff& backoff, Stamper& stamper, uint64_t now) {
  Pass pass;
  std::vector<std::string> seen;
  bool outbox_failed = false;
  RelayPort* local = port_of(ports, std::nullopt);

  for (const auto& [host, port] : ports) {
    auto items = port->outbox();
    if (!items) {
      pass.problems.push_back({host, std::move(items.error())});
      outbox_failed = true;
      continue;
    }
    // The ids are copied before the loop below moves items away, so the trimming at the end knows
    // every item this outbox held.
    for (const auto& item : *items) seen.push_back(item.id);

    // Destinations held back in this outbox: later items to them wait, so
    // items to one machine cross in outbox order.
    std::vector<Host> blocked;
    for (auto& item : *items) {
      auto [destination, origin] = route(host, item.to_host);
      RelayPort* target = port_of(ports, destination);
      // No port leads there, or the item is addressed to the machine it is already on. It stays in
      // the outbox without a backoff entry and blocks nothing behind it.
      if (target == nullptr || destination == host) {
        ++pass.deferred;
        continue;
      }
      if (contains(blocked, destination)) {
        ++pass.deferred;
        continue;
      }
      if (!backoff.ready(item.id, now)) {
        // One that waits for another home holds nothing up behind it.
        if (const Wait* wait = backoff.find(item.id); wait != nullptr && wait->elsewhere) {
          ++pass.elsewhere;
        } else {
          blocked.push_back(destination);
        }
        ++pass.deferred;
        continue;
      }
      // Asked again before each item is sent, so a relay that lost its role stops in mid-pass.
      // Returning here also skips the trimming below, since outboxes not yet read are missing from
      // seen.
      if (local != nullptr && !local->still_mine()) {
        pass.yielded = true;
        ++pass.deferred;
        return pass;
      }
      const auto kind = crossing_kind(item.body);
      // A failure Korvale wrote itself carries no work of its sender's: no
      // stamp tells where that work is.
      const auto* result = std::get_if<hb::forwarded::Result>(&item.body);
      const bool korvales = result != nullptr && result->result.by_korvale;
      if (kind && !korvales) {
        const Stamp stamp = stamper.stamp(item.id, host, destination, now);
        // A hold makes no backoff entry, so the stamper is asked again on the next pass. Later
        // items to that machine wait too, which keeps their order.
        if (std::holds_alternative<stamp::Hold>(stamp)) {
          blocked.push_back(destination);
          ++pass.deferred;
          continue;
        }
        if (const auto* line = std::get_if<stamp::Text>(&stamp)) stamp_body(item.body, line->text);
      }
      // Copied because the item is moved into forward(), while the id is needed to settle the
      // answer.
      const std::string id = item.id;
      auto answer = target->forward(origin, std::move(item));
      if (!answer) {
        backoff.later(id, now, std::nullopt);
        pass.problems.push_back({destination, std::move(answer.error())});
        blocked.push_back(destination);
        ++pass.deferred;
        continue;
      }
      if (const auto* accepted = std::get_if<hb::outcome::Accepted>(&*answer)) {
        // It reached the other machine now, acknowledged or not: an origin
        // gone before the ack offers it again, and its destination then
        // calls it a duplicate, so this is the one time it is told of.
        if (kind && !accepted->duplicate) pass.crossed.push_back({id, host, destination, *kind});
        // A failed ack does not block the destination: the item has already arrived, so those
        // behind it still cross in order.
        if (auto acked = port->ack(id); !acked) {
          pass.problems.push_back({host, std::move(acked.error())});
          ++pass.deferred;
          continue;
        }
        backoff.done(id);
        ++pass.moved;
      } else if (const auto* rejected = std::get_if<hb::outcome::Rejected>(&*answer)) {
        // The wait is forgotten only once the origin has taken the rejection; until then the item
        // stays in its outbox.
        if (auto done = port->reject(id, rejected->reason); !done) {
          pass.problems.push_back({host, std::move(done.error())});
          ++pass.deferred;
          continue;
        }
        backoff.done(id);
        ++pass.rejected;
      } else {
        const auto& retry = std::get<hb::outcome::Retry>(*answer);
        if (retry.elsewhere) {
          backoff.not_mine(id, now);
          ++pass.elsewhere;
          ++pass.deferred;
          continue;
        }
        backoff.later(id, now, retry.reason);
        // Asked after later(), so the newest reason is reported. On the first refusal the clock
        // starts at now, which makes the wait 0, so the item is kept.
        if (auto gave_up = backoff.given_up(id, now)) {
          if (auto done = port->reject(id, *gave_up); !done) {
            pass.problems.push_back({host, std::move(done.error())});
            blocked.push_back(destination);
            ++pass.deferred;
            continue;
          }
          backoff.done(id);
          ++pass.rejected;
        } else {
          blocked.push_back(destination);
          ++pass.failed;
          ++pass.deferred;
        }
      }
    }
  }

  // When an outbox could not be read, its ids are missing from seen. Trimming then would forget
  // the waits of items that are still there, and with them the give-up clocks.
  if (!outbox_failed) {
    backoff.keep_only(seen);
    stamper.keep(seen);
  }
  return pass;
}

}  // namespace bridge_core::relay
