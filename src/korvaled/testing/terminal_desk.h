#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korvaled/terminals/registry.h"
#include "korvaled/terminals/terminal.h"
#include "pty/testing/test_support.h"

// A desktop connection as the terminal tests play it: one record channel,
// the replay messages it was sent and the records that came live.
namespace korvaled::testing {

using namespace std::chrono_literals;
namespace terminal = host_wire::terminal;
using terminal::TerminalCursor;
using terminal::TerminalRecord;
using terminal::TerminalRecords;
using terminal::TerminalStatus;
using terminals::Attachment;
using terminals::NewTerminal;
using terminals::RecordChannel;
using terminals::RecordSender;
using terminals::Registry;
using terminals::Terminal;

class Desk {
 public:
  explicit Desk(std::uint64_t key = 1) : key_(key) {}

  Attachment attach(Terminal& shared, std::uint64_t epoch, std::optional<TerminalCursor> from = std::nullopt) {
    return shared.attach(key_, channel_, from, epoch, [&](TerminalRecords m) { replayed.push_back(std::move(m)); });
  }
  Attachment attach(Registry& registry, std::uint64_t id, std::optional<TerminalCursor> from = std::nullopt) {
    auto shared = registry.get(id);
    if (!shared) std::abort();
    return attach(**shared, registry.epoch(), from);
  }

  // Takes live records until `done` holds for what has arrived.
  template <typename Pred>
  bool take_until(Pred&& done, std::chrono::milliseconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done(*this)) {
      auto message = channel_->recv_until(deadline);
      if (!message) return done(*this);
      if (auto* record = std::get_if<terminals::LiveRecord>(&*message)) live.push_back(std::move(record->record));
    }
    return true;
  }

  bool take_output(std::string_view needle, std::chrono::milliseconds limit = 20s) {
    return take_until([&](Desk& d) { return d.output().find(needle) != std::string::npos; }, limit);
  }

  bool take_exit(std::chrono::milliseconds limit = 20s) {
    return take_until([](Desk& d) { return d.exit_status().has_value(); }, limit);
  }

  // Every record received, replayed or live, in order.
  std::vector<TerminalRecord> records() const {
    std::vector<TerminalRecord> out;
    for (const auto& m : replayed) out.insert(out.end(), m.items.begin(), m.items.end());
    out.insert(out.end(), live.begin(), live.end());
    return out;
  }

  std::string output() const {
    std::string out;
    for (const auto& r : records()) {
      if (const auto* o = std::get_if<terminal::event::Output>(&r.event)) out.append(o->bytes.view());
    }
    return out;
  }

  std::optional<TerminalStatus> exit_status() const {
    for (const auto& r : records()) {
      if (const auto* e = std::get_if<terminal::event::Exited>(&r.event)) return e->status;
    }
    return std::nullopt;
  }

  void hang_up() { channel_->close(); }
  const RecordSender& channel() const { return channel_; }

  std::vector<TerminalRecords> replayed;
  std::vector<TerminalRecord> live;

 private:
  std::uint64_t key_;
  RecordSender channel_ = std::make_shared<RecordChannel>();
};

inline NewTerminal shell_terminal(std::string script, std::string peer = "w1:c1:1") {
  NewTerminal request;
  request.peer_id = std::move(peer);
  request.program = terminal::program::Command{"/bin/sh", {"-c", std::move(script)}};
  request.columns = 80;
  request.rows = 24;
  return request;
}

}  // namespace korvaled::testing
