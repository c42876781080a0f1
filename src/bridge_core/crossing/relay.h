#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge_core/stamper.h"
#include "host_wire/bridge.h"

// One relay pass of a canvas layer: every machine's outbox is read through
// its port, each item is offered to the port of the machine it is addressed
// to, then acknowledged or rejected at its origin. The pass keeps nothing
// between passes: the items live in the bridges, their retry schedule in the
// caller's Backoff. Host names are relative to the machine that runs the
// pass; no name (or the address "local") is that machine.
namespace bridge_core::relay {

using Host = std::optional<std::string>;

// One machine's bridge of the layer, as the pass sees it. Failures are texts.
class RelayPort {
 public:
  virtual ~RelayPort() = default;
  virtual std::expected<std::vector<host_wire::bridge::OutboxItem>, std::string> outbox() = 0;
  virtual std::expected<host_wire::bridge::ForwardOutcome, std::string> forward(
      const std::string& from_host, host_wire::bridge::OutboxItem item) = 0;
  virtual std::expected<void, std::string> ack(const std::string& id) = 0;
  virtual std::expected<void, std::string> reject(const std::string& id, const std::string& reason) = 0;
  // False once this relayer should give the layer up; asked of the local
  // port only, right before an item is forwarded.
  virtual bool still_mine() = 0;
};

struct PortEntry {
  Host host;
  RelayPort* port = nullptr;
};

inline constexpr uint64_t kFirstDelayMs = 1'000;
inline constexpr uint64_t kLongestDelayMs = 30'000;
inline constexpr uint64_t kGiveUpAfterMs = 600'000;

struct Wait {
  // The first retry that came with a reason; the give-up clock runs from it.
  std::optional<uint64_t> since;
  std::string reason;
  uint64_t due = 0;
  uint64_t delay = 0;
  // Put off by not_mine: it holds up nothing behind it.
  bool elsewhere = false;
  friend bool operator==(const Wait&, const Wait&) = default;
};

// The retry schedule of one layer's items, kept by the caller across passes.
class Backoff {
 public:
  bool ready(const std::string& id, uint64_t now) const;
  void later(const std::string& id, uint64_t now, std::optional<std::string> reason);
  // Offered again later with the same growing delays, but never given up:
  // the item waits for another carrier, not for this one's destination.
  void not_mine(const std::string& id, uint64_t now);
  std::optional<std::string> given_up(const std::string& id, uint64_t now) const;
  void done(const std::string& id);
  void keep_only(std::span<const std::string> ids);

  const Wait* find(const std::string& id) const;
  size_t size() const { return waits_.size(); }

 private:
  std::map<std::string, Wait, std::less<>> waits_;
};

enum class CrossedKind { Task, Result };

struct Crossed {
  std::string id;
  Host from;
  Host to;
  CrossedKind kind = CrossedKind::Task;
  friend bool operator==(const Crossed&, const Crossed&) = default;
};

struct Problem {
  Host host;
  std::string message;
  friend bool operator==(const Problem&, const Problem&) = default;
};

struct Pass {
  std::vector<Problem> problems;
  std::vector<Crossed> crossed;  // tasks and results that reached another machine the first time
  uint32_t moved = 0;
  uint32_t rejected = 0;
  uint32_t failed = 0;  // retries not yet given up
  uint32_t deferred = 0;
  uint32_t elsewhere = 0;  // of the deferred: items for another home of the same name
  bool yielded = false;
  friend bool operator==(const Pass&, const Pass&) = default;
};

// (destination, origin): "local" addresses the pass's own machine; an item
// read from the own machine comes from "local".
std::pair<Host, std::string> route(const Host& from, std::string_view to_host);

// Appends `line` on a line of its own unless `text` holds it already.
void add_line(std::string& text, std::string_view line);

Pass relay_once_stamped(std::span<const PortEntry> ports, Backoff& backoff, Stamper& stamper, uint64_t now);

}  // namespace bridge_core::relay
