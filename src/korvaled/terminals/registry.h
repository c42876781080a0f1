#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host_wire/terminal.h"
#include "korvaled/terminals/attention_port.h"
#include "korvaled/terminals/terminal.h"
#include "korvaled/terminals/terminal_error.h"
#include "korvaled/terminals/usage_port.h"

// The host service's table of terminals. Every terminal a desktop asks for
// is created, written to, resized, listed and closed through it; the bridge
// service writes to agents and reads their screens through it too. It also
// keeps the user's login environment, which every new terminal starts from.
//
// Lock order: the map before any lock of one terminal. The map is held only
// for lookups and walks: writing to a terminal, feeding its screen model and
// publishing its records never run under it, and a terminal is spawned with
// no registry lock held.
namespace korvaled::terminals {

using host_wire::terminal::TerminalInfo;
using host_wire::terminal::TerminalProgram;

struct NewTerminal {
  std::string peer_id;
  EnvPairs env;                         // on top of the login environment
  std::vector<std::string> env_remove;  // left out of it (and unset)
  TerminalProgram program;
  std::optional<std::string> cwd;
  std::optional<std::string> agent;
  std::optional<std::string> desktop;  // the desktop whose connection asked
  std::uint16_t columns = 80;
  std::uint16_t rows = 24;
  AttentionKind kind = AttentionKind::Shell;
};

// Captures a fresh login environment; nothing when the capture failed.
using Capture = std::function<std::optional<EnvPairs>()>;

class Registry {
 public:
  explicit Registry(std::uint64_t epoch, std::shared_ptr<AttentionHub> attention = quiet_attention(),
                    std::shared_ptr<UsageHub> usage = quiet_usage());
  ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  std::uint64_t epoch() const { return epoch_; }

  // Starts the program in a new terminal and registers it. Ids count from 1
  // and are never reused; a failed create uses one up too.
  std::expected<std::uint64_t, TerminalError> create(NewTerminal request);

  // The login environment without the removed names, then `env`.
  EnvPairs terminal_env(const EnvPairs& env, const std::vector<std::string>& env_remove);

  std::expected<std::shared_ptr<Terminal>, TerminalError> get(std::uint64_t id);

  // Writes input. With a sequence number (0: none) an input whose number
  // this desktop already had written answers false and writes nothing.
  std::expected<bool, TerminalError> input(std::uint64_t id, std::vector<std::uint8_t> bytes, std::uint64_t seq,
                                           bool submit, const std::optional<std::string>& desktop = std::nullopt);

  // Pastes text, bracketed when the program asked for bracketed paste.
  std::expected<void, TerminalError> paste(std::uint64_t id, std::string_view text, bool submit);

  // Sizes below 2 become 2. Publishes the new size as a record.
  std::expected<void, TerminalError> resize(std::uint64_t id, std::uint16_t columns, std::uint16_t rows);

  std::expected<TerminalStatus, TerminalError> status(std::uint64_t id);
  std::expected<std::string, TerminalError> screen_text(std::uint64_t id);

  // One entry per terminal, ascending ids.
  std::vector<TerminalInfo> list();
  std::optional<std::string> peer_of(std::uint64_t id);
  // The lowest running terminal of the peer.
  std::optional<std::uint64_t> find_running(std::string_view peer_id);
  std::uint32_t running_count();

  // Why a task should not be pasted into the peer's terminal now.
  std::optional<std::string> hold(std::string_view peer_id, const std::optional<std::string>& agent);

  void set_kind(std::string_view peer_id, AttentionKind kind);

  // Removes the terminal and kills its process group; its state lives on
  // until its threads are done, so attached desktops still get the exit.
  std::expected<void, TerminalError> close(std::uint64_t id);
  void close_all();

  // ---- login environment
  void set_login_env(EnvPairs env);
  void set_login_capture(Capture capture);
  std::optional<std::string> login_var(std::string_view name);
  std::optional<std::string> login_path() { return login_var("PATH"); }
  // The login PATH, captured afresh when older than `max_age` and a capture
  // is installed; a failed capture is not tried again within `max_age`.
  std::optional<std::string> fresh_login_path(std::chrono::steady_clock::duration max_age);

 private:
  const std::shared_ptr<AttentionHub> attention_;
  const std::shared_ptr<UsageHub> usage_;
  const std::uint64_t epoch_;

  std::mutex next_id_mutex_;
  std::uint64_t next_id_ = 1;

  std::mutex terminals_mutex_;
  std::map<std::uint64_t, std::shared_ptr<Terminal>> terminals_;

  std::mutex login_env_mutex_;
  EnvPairs login_env_;
  std::mutex login_env_at_mutex_;
  std::optional<std::chrono::steady_clock::time_point> login_env_at_;
  std::mutex capture_mutex_;
  std::shared_ptr<Capture> capture_;
};

// How the registry reads one input for attention: an answer (a line, a
// submit, a lone escape), a key (one letter or digit), or neither.
enum class InputKind {
  None,
  Answer,
  Key
};
InputKind classify_input(std::span<const std::uint8_t> bytes, bool submit);

}  // namespace korvaled::terminals
