/*
 * Fakes the bridge's host in memory. Setters script each terminal's state into maps keyed by node,
 * the BridgeHost calls answer from those maps, and what the bridge sends or raises is appended to
 * record vectors that the getters copy out. Everything shared sits behind one mutex that is not
 * recursive, so a method here must not call another locking one. The clock stands still until the
 * test moves it.
 */
#include "bridge_core/testing/fake_host.h"

namespace bridge_core_testing {

using Lock = std::lock_guard<std::mutex>;

namespace {
bridge_core::HostFailure not_running(uint64_t node) {
  return bridge_core::HostFailure::not_running("terminal-" + std::to_string(node) + " is not running");
}
}  // namespace

void FakeHost::set_now(uint64_t ms) {
  Lock lock(mutex_);
  now_ = ms;
}
void FakeHost::advance(uint64_t ms) {
  Lock lock(mutex_);
  now_ += ms;
}
// A start number is taken only when the node was not running yet, so repeating the call for a
// running terminal keeps its run. Numbers come from one counter for all nodes and are not reused:
// nodes 1 and 2 start as runs 1 and 2, and node 1 stopped and started again is run 3.
void FakeHost::set_running(uint64_t node, bool running) {
  Lock lock(mutex_);
  if (running) {
    if (running_.insert(node).second) {
      runs_[node] = ++starts_;
      // With no entry, ready_since() answers 0 again, so a new start does not inherit a prompt the
      // last run had lost.
      ready_.erase(node);
    }
  } else {
    // Attention, hold, screen and failures stay in their maps and apply again when the node next
    // runs.
    running_.erase(node);
  }
}
// Unlike set_running(node), this takes a new start number even while the terminal runs, so a task
// delivered to the earlier run no longer matches terminal_run().
void FakeHost::restart(uint64_t node) {
  Lock lock(mutex_);
  running_.insert(node);
  runs_[node] = ++starts_;
  ready_.erase(node);
}
// The status stays until the next call: neither typing nor a restart puts it back to running.
void FakeHost::set_attention(uint64_t node, host_wire::attention::Status status) {
  Lock lock(mutex_);
  attention_[node] = std::move(status);
}
void FakeHost::set_hold(uint64_t node, std::optional<std::string> reason) {
  Lock lock(mutex_);
  if (reason) {
    holds_[node] = *reason;
  } else {
    holds_.erase(node);
  }
}
void FakeHost::set_tokens(uint64_t node, std::optional<uint64_t> used) {
  Lock lock(mutex_);
  if (used) {
    tokens_[node] = *used;
  } else {
    tokens_.erase(node);
  }
}
void FakeHost::set_screen(uint64_t node, std::string text) {
  Lock lock(mutex_);
  screens_[node] = std::move(text);
}
void FakeHost::set_ready(uint64_t node, std::optional<uint64_t> since) {
  Lock lock(mutex_);
  // An empty value is stored, not erased as in the other setters: a missing entry means ready
  // since 0, an empty one means no prompt.
  ready_[node] = since;
}
void FakeHost::set_note(uint64_t node, std::string text) {
  Lock lock(mutex_);
  notes_[node] = std::move(text);
}
// The failure repeats on each send_bytes() until it is cleared.
void FakeHost::fail_input(uint64_t node, std::optional<bridge_core::HostFailure> failure) {
  Lock lock(mutex_);
  if (failure) {
    input_failures_[node] = std::move(*failure);
  } else {
    input_failures_.erase(node);
  }
}
void FakeHost::fail_typing(uint64_t node, std::optional<std::string> error) {
  Lock lock(mutex_);
  if (error) {
    typing_failures_[node] = *error;
  } else {
    typing_failures_.erase(node);
  }
}
void FakeHost::fail_intents(std::optional<std::string> error) {
  Lock lock(mutex_);
  intent_failure_ = std::move(error);
}
void FakeHost::set_portals(std::shared_ptr<bridge_core::PortalRunner> runner) {
  Lock lock(mutex_);
  portals_ = std::move(runner);
}

std::vector<Typed> FakeHost::typed() const {
  Lock lock(mutex_);
  return typed_;
}
std::vector<Typed> FakeHost::typed_into(uint64_t node) const {
  Lock lock(mutex_);
  std::vector<Typed> out;
  for (const auto& t : typed_) {
    if (t.node == node) out.push_back(t);
  }
  return out;
}
std::vector<std::vector<uint8_t>> FakeHost::bytes_into(uint64_t node) const {
  Lock lock(mutex_);
  std::vector<std::vector<uint8_t>> out;
  for (const auto& [n, b] : bytes_) {
    if (n == node) out.push_back(b);
  }
  return out;
}
std::vector<host_wire::canvas::IntentRequest> FakeHost::intents() const {
  Lock lock(mutex_);
  return intents_;
}
std::vector<audit::Action> FakeHost::audits() const {
  Lock lock(mutex_);
  return audits_;
}
std::vector<std::string> FakeHost::opened() const {
  Lock lock(mutex_);
  return opened_;
}
std::optional<std::string> FakeHost::note(uint64_t node) const {
  Lock lock(mutex_);
  const auto it = notes_.find(node);
  if (it == notes_.end()) return std::nullopt;
  return it->second;
}
// Drops only the records. The clock, runs, notes, holds and scripted failures stay, so a test can
// clear midway and go on.
void FakeHost::clear_records() {
  Lock lock(mutex_);
  typed_.clear();
  bytes_.clear();
  intents_.clear();
  audits_.clear();
  opened_.clear();
}

void FakeHost::set_ended(uint64_t node, std::optional<std::string> how) {
  Lock lock(mutex_);
  if (how) {
    ended_[node] = std::move(*how);
  } else {
    ended_.erase(node);
  }
}

std::optional<std::string> FakeHost::ended(uint64_t node) {
  Lock lock(mutex_);
  const auto how = ended_.find(node);
  // Starting a terminal does not erase how it ended, so the running check has to hide the old
  // ending. It shows again once the terminal stops, unless replaced.
  if (running_.contains(node) || how == ended_.end()) return std::nullopt;
  return how->second;
}

bool FakeHost::has_running_terminal(uint64_t node) {
  Lock lock(mutex_);
  return running_.contains(node);
}
std::optional<uint64_t> FakeHost::terminal_run(uint64_t node) {
  Lock lock(mutex_);
  if (!running_.contains(node)) return std::nullopt;
  // The entry exists for a running node, since both ways to start one write runs_ under the same
  // lock.
  return runs_[node];
}
std::optional<host_wire::attention::Status> FakeHost::attention(uint64_t node) {
  Lock lock(mutex_);
  if (!running_.contains(node)) return std::nullopt;
  const auto it = attention_.find(node);
  if (it != attention_.end()) return it->second;
  // An agent at work, by its own word, unless the test says otherwise.
  return host_wire::attention::Status{.state = host_wire::attention::State::Running,
                                      .source = host_wire::attention::Source::Hook};
}
std::optional<std::string> FakeHost::screen(uint64_t node) {
  Lock lock(mutex_);
  if (!running_.contains(node)) return std::nullopt;
  const auto it = screens_.find(node);
  // A running terminal with no screen set reads as empty text, while a stopped one has no screen
  // at all.
  return it == screens_.end() ? std::string() : it->second;
}
std::optional<uint64_t> FakeHost::ready_since(uint64_t node) {
  Lock lock(mutex_);
  if (!running_.contains(node)) return std::nullopt;
  const auto it = ready_.find(node);
  // The default 0 lies far behind the clock's starting value, so an untouched terminal counts as
  // having been ready for long.
  return it == ready_.end() ? std::optional<uint64_t>(0) : it->second;
}
// The scripted failure is looked up before the running check, so it also answers for a stopped
// terminal. A failed call records nothing and leaves the prompt as it was.
bridge_core::HostResult FakeHost::send_text(uint64_t node, const std::string& text, bool submit) {
  Lock lock(mutex_);
  if (const auto it = typing_failures_.find(node); it != typing_failures_.end()) {
    return std::unexpected(bridge_core::HostFailure::io(it->second));
  }
  if (!running_.contains(node)) return std::unexpected(not_running(node));
  typed_.push_back({node, text, submit});
  // Must be an empty entry, because erasing it would read as ready since 0. Text takes the prompt
  // whether or not it was submitted.
  ready_[node] = std::nullopt;
  return {};
}
// Here the running check comes first, the reverse of send_text(): a stopped terminal reports not
// running even with a failure scripted.
bridge_core::HostResult FakeHost::send_bytes(uint64_t node, std::vector<uint8_t> bytes) {
  Lock lock(mutex_);
  if (!running_.contains(node)) return std::unexpected(not_running(node));
  if (const auto it = input_failures_.find(node); it != input_failures_.end()) return std::unexpected(it->second);
  bytes_.emplace_back(node, std::move(bytes));
  return {};
}
std::optional<std::string> FakeHost::hold(uint64_t node, const std::optional<std::string>&) {
  Lock lock(mutex_);
  if (!running_.contains(node)) return std::nullopt;
  const auto it = holds_.find(node);
  if (it == holds_.end()) return std::nullopt;
  return it->second;
}
// Neither the start time asked for nor whether the terminal runs matters: the number set by the
// test comes back as it is.
std::optional<uint64_t> FakeHost::tokens_used(uint64_t node, uint64_t) {
  Lock lock(mutex_);
  const auto it = tokens_.find(node);
  if (it == tokens_.end()) return std::nullopt;
  return it->second;
}
void FakeHost::agent_event(uint64_t, const std::string&, const std::string&) {}
std::expected<std::string, bridge_core::HostFailure> FakeHost::read_note(uint64_t node) {
  Lock lock(mutex_);
  const auto it = notes_.find(node);
  if (it == notes_.end()) {
    return std::unexpected(bridge_core::HostFailure::io("note-" + std::to_string(node) + " has no file"));
  }
  return it->second;
}
// Only replaces a note that set_note() has created, so writing to an unknown node fails as reading
// it does. The new text is read back with note(), and clear_records() keeps it.
bridge_core::HostResult FakeHost::write_note(uint64_t node, const std::string& text) {
  Lock lock(mutex_);
  if (!notes_.contains(node)) {
    return std::unexpected(bridge_core::HostFailure::io("note-" + std::to_string(node) + " has no file"));
  }
  notes_[node] = text;
  return {};
}
bridge_core::HostResult FakeHost::canvas_intent(const host_wire::canvas::IntentRequest& request) {
  Lock lock(mutex_);
  // A refused intent is not recorded, so intents() lists just those that went through.
  if (intent_failure_) return std::unexpected(bridge_core::HostFailure::io(*intent_failure_));
  intents_.push_back(request);
  return {};
}
bridge_core::HostResult FakeHost::open_url(uint64_t, const std::string& address) {
  Lock lock(mutex_);
  opened_.push_back(address);
  return {};
}
// Null until the test calls set_portals().
std::shared_ptr<bridge_core::PortalRunner> FakeHost::portals() {
  Lock lock(mutex_);
  return portals_;
}
uint64_t FakeHost::now_ms() {
  Lock lock(mutex_);
  return now_;
}
void FakeHost::audit(const audit::Action& action) {
  Lock lock(mutex_);
  audits_.push_back(action);
}

}  // namespace bridge_core_testing
