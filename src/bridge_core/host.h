#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audit/action.h"
#include "bridge_wire/error_code.h"
#include "bridge_wire/portal_op.h"
#include "bridge_wire/portal_reply.h"
#include "host_wire/attention.h"
#include "host_wire/canvas.h"

// How a bridge reaches the world. The bridge does no I/O of its own: the
// host service implements these for each canvas layer, tests implement them
// with fakes that record what happened. Every call is made with the layer's
// bridge held, so none may block for long or call back into the bridge; an
// error is a kind and a sentence the calling operation decides what to do with.
namespace bridge_core {

// A failed host call: its kind, so that the bridge can answer the agent
// precisely, and one sentence.
struct HostFailure {
  enum class Kind {
    NotRunning,  // the terminal has no running program to take the text
    Held,        // the terminal takes no more input for now (its queue is full)
    Io,          // anything else: a file, the desktop, the system
  };

  Kind kind = Kind::Io;
  std::string message;

  static HostFailure not_running(std::string message) { return {Kind::NotRunning, std::move(message)}; }
  static HostFailure held(std::string message) { return {Kind::Held, std::move(message)}; }
  static HostFailure io(std::string message) { return {Kind::Io, std::move(message)}; }

  friend bool operator==(const HostFailure&, const HostFailure&) = default;
};

using HostResult = std::expected<void, HostFailure>;

// The agents' terminals of the layer, addressed by canvas node id.
class Terminals {
 public:
  virtual ~Terminals() = default;
  // Whether the terminal has a running process; nothing is typed into one without.
  virtual bool has_running_terminal(uint64_t node) = 0;
  // Which start of the terminal runs now: a number the host gives no other
  // start of any terminal in its run; nothing when no process runs. A task
  // typed into one start is lost once another has taken its place.
  virtual std::optional<uint64_t> terminal_run(uint64_t node) = 0;
  // How the host's attention tracker reads the terminal's agent (working,
  // waiting on a question, its turn over, ...); nothing when it has no
  // running process.
  virtual std::optional<host_wire::attention::Status> attention(uint64_t node) = 0;
  // How the program last started in the terminal ended ("exited (0)",
  // "failed (exit code 2)"), while none runs there; nothing while one runs, or when
  // none ever started. A task held for it waits until someone starts it
  // again.
  virtual std::optional<std::string> ended(uint64_t /*node*/) { return std::nullopt; }
  // The text now on its screen; nothing when it has no running process.
  virtual std::optional<std::string> screen(uint64_t node) = 0;
  // Since when (the clock of now_ms) its program has shown its ready prompt,
  // steady: its composer on a settled screen and nothing drawn, typed or
  // started since. Nothing while it shows anything else (a question, a
  // sign-in, a turn at work), and when it has no running process. Text
  // typed anywhere else answers a question or fills a field.
  virtual std::optional<uint64_t> ready_since(uint64_t node) = 0;
  // Pastes `text` as one block and, with `submit`, enters it as the agent's
  // input. The bridge hands over text it has already cleaned of control
  // characters (safe_text.h).
  virtual HostResult send_text(uint64_t node, const std::string& text, bool submit) = 0;
  // Writes the bytes to the terminal's input unchanged (raw input).
  virtual HostResult send_bytes(uint64_t node, std::vector<uint8_t> bytes) = 0;
  // Why nothing may be typed into the terminal now (a usage limit, a prompt
  // waiting for approval, ...); nothing when it may, or when it is not running.
  virtual std::optional<std::string> hold(uint64_t node, const std::optional<std::string>& agent) = 0;
  // Tokens the terminal's agent used since `since_ms`; nothing when unknown.
  virtual std::optional<uint64_t> tokens_used(uint64_t node, uint64_t since_ms) = 0;
  // An agent's hook or notify event for the host's attention tracking.
  virtual void agent_event(uint64_t node, const std::string& kind, const std::string& payload) = 0;
};

// The layer's note files, addressed by canvas node id.
class Notes {
 public:
  virtual ~Notes() = default;
  virtual std::expected<std::string, HostFailure> read_note(uint64_t node) = 0;
  virtual HostResult write_note(uint64_t node, const std::string& text) = 0;
};

// A portal operation's own failure, passed to the agent unchanged.
struct PortalFailure {
  bridge_wire::ErrorCode code = bridge_wire::ErrorCode::Internal;
  std::string message;
  friend bool operator==(const PortalFailure&, const PortalFailure&) = default;
};

// The layer's browser portals. Shared and thread-safe: the bridge server
// calls it without the bridge held, on a thread per call, and a call may take
// as long as the page does.
class PortalRunner {
 public:
  virtual ~PortalRunner() = default;
  virtual std::expected<bridge_wire::portal::PortalReply, PortalFailure> run(
      uint64_t portal, const std::string& address, const bridge_wire::portal::PortalOp& op) = 0;
  // Closes the portal's page (it opens again on next use); whether one was open.
  virtual bool close(uint64_t portal) = 0;
};

// What only the desktop (or the user's browser) can do.
class Desktop {
 public:
  virtual ~Desktop() = default;
  // Passes a canvas intent on and returns at once; the answer comes back
  // later through Bridge::complete_intent. An error when nobody can take it.
  virtual HostResult canvas_intent(const host_wire::canvas::IntentRequest& request) = 0;
  virtual HostResult open_url(uint64_t node, const std::string& address) = 0;
  // The layer's portal runner; nothing when the host has none.
  virtual std::shared_ptr<PortalRunner> portals() = 0;
};

// The clock every stored time comes from, and the audit log.
class Records {
 public:
  virtual ~Records() = default;
  // Wall-clock milliseconds since the Unix epoch.
  virtual uint64_t now_ms() = 0;
  virtual void audit(const audit::Action& action) = 0;
};

// Everything a bridge asks of its host, for one layer.
class BridgeHost : public Terminals, public Notes, public Desktop, public Records {};

}  // namespace bridge_core
