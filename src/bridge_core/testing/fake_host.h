#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bridge_core/host.h"

// A BridgeHost that records what the bridge did: text typed into terminals,
// raw bytes, canvas intents raised, audit records, addresses opened. The
// test decides the rest: the clock, which terminals run, which are held and
// why, token counts, note texts, and which calls fail.
//
// Thread-safe, so a bridge server's threads and the test can share one.
namespace bridge_core_testing {

struct Typed {
  uint64_t node = 0;
  std::string text;
  bool submit = false;
  friend bool operator==(const Typed&, const Typed&) = default;
};

class FakeHost : public bridge_core::BridgeHost {
 public:
  // ---- set-up by the test ----------------------------------------------------
  void set_now(uint64_t ms);
  void advance(uint64_t ms);
  // A terminal that starts running is a new start of it (terminal_run).
  void set_running(uint64_t node, bool running = true);
  // The terminal ends and a new one takes its node at once.
  void restart(uint64_t node);
  // How its program ended, said while it does not run (none: never started).
  void set_ended(uint64_t node, std::optional<std::string> how);
  // A running terminal's agent works (running, from its hook) unless set.
  void set_attention(uint64_t node, host_wire::attention::Status status);
  void set_hold(uint64_t node, std::optional<std::string> reason);
  void set_tokens(uint64_t node, std::optional<uint64_t> used);
  void set_screen(uint64_t node, std::string text);
  // Since when its program shows its ready prompt (none: it does not).
  // A terminal's start has long shown it unless set; text typed into it
  // takes it, until the test sets it again.
  void set_ready(uint64_t node, std::optional<uint64_t> since);
  void set_note(uint64_t node, std::string text);
  // send_text into this terminal fails with the text given (none: works again).
  void fail_typing(uint64_t node, std::optional<std::string> error);
  // send_bytes into this running terminal fails so (none: works again).
  void fail_input(uint64_t node, std::optional<bridge_core::HostFailure> failure);
  // canvas_intent fails with this text (none: passes intents on).
  void fail_intents(std::optional<std::string> error);
  void set_portals(std::shared_ptr<bridge_core::PortalRunner> runner);

  // ---- what happened ------------------------------------------------------------
  std::vector<Typed> typed() const;
  std::vector<Typed> typed_into(uint64_t node) const;
  std::vector<std::vector<uint8_t>> bytes_into(uint64_t node) const;
  std::vector<host_wire::canvas::IntentRequest> intents() const;
  std::vector<audit::Action> audits() const;
  std::vector<std::string> opened() const;
  std::optional<std::string> note(uint64_t node) const;
  void clear_records();

  // ---- BridgeHost ----------------------------------------------------------------
  bool has_running_terminal(uint64_t node) override;
  std::optional<uint64_t> terminal_run(uint64_t node) override;
  std::optional<std::string> ended(uint64_t node) override;
  std::optional<host_wire::attention::Status> attention(uint64_t node) override;
  std::optional<std::string> screen(uint64_t node) override;
  std::optional<uint64_t> ready_since(uint64_t node) override;
  bridge_core::HostResult send_text(uint64_t node, const std::string& text, bool submit) override;
  bridge_core::HostResult send_bytes(uint64_t node, std::vector<uint8_t> bytes) override;
  std::optional<std::string> hold(uint64_t node, const std::optional<std::string>& agent) override;
  std::optional<uint64_t> tokens_used(uint64_t node, uint64_t since_ms) override;
  void agent_event(uint64_t node, const std::string& kind, const std::string& payload) override;
  std::expected<std::string, bridge_core::HostFailure> read_note(uint64_t node) override;
  bridge_core::HostResult write_note(uint64_t node, const std::string& text) override;
  bridge_core::HostResult canvas_intent(const host_wire::canvas::IntentRequest& request) override;
  bridge_core::HostResult open_url(uint64_t node, const std::string& address) override;
  std::shared_ptr<bridge_core::PortalRunner> portals() override;
  uint64_t now_ms() override;
  void audit(const audit::Action& action) override;

 private:
  mutable std::mutex mutex_;
  uint64_t now_ = 1'700'000'000'000;
  std::set<uint64_t> running_;
  std::map<uint64_t, uint64_t> runs_;  // the start each running terminal is at
  uint64_t starts_ = 0;
  std::map<uint64_t, host_wire::attention::Status> attention_;
  std::map<uint64_t, std::string> holds_;
  std::map<uint64_t, std::string> ended_;
  std::map<uint64_t, uint64_t> tokens_;
  std::map<uint64_t, std::string> screens_;
  std::map<uint64_t, std::optional<uint64_t>> ready_;
  std::map<uint64_t, std::string> notes_;
  std::map<uint64_t, std::string> typing_failures_;
  std::map<uint64_t, bridge_core::HostFailure> input_failures_;
  std::optional<std::string> intent_failure_;
  std::shared_ptr<bridge_core::PortalRunner> portals_;
  std::vector<Typed> typed_;
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> bytes_;
  std::vector<host_wire::canvas::IntentRequest> intents_;
  std::vector<audit::Action> audits_;
  std::vector<std::string> opened_;
};

}  // namespace bridge_core_testing
