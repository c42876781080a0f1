// What the needs-you list, the while-you-were-away banner and the nodes'
// accessible names read of the canvas's terminals: who waits for the user,
// answering one, a node's label, how long ago a moment was, and the record
// kept while the user was away.
//
// Abstract so the list runs in tests over waits a test sets
// (testing::NeedsYouFake). The real implementation is canvas::ViewPort.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/node.h"

namespace korvale_desktop::canvas::surface {

// One terminal that waits for the user, as the needs-you list shows it.
enum class WaitKind : std::uint8_t {
  Approval,  // "needs approval"
  Input,     // "needs input"
  Limit,     // at a usage limit: another account, or wait
  Retrying,  // a call to its service fails and it tries again
  Failed,    // "failed"
  Bell,      // "bell rang"
};
struct Waiting {
  std::string title;
  std::string detail;  // "needs approval: Allow edit? (y/n)"
  // The host's id of the question the row shows, which its answer names.
  std::optional<std::string> prompt;
  // Approve and Deny answer it: an approval whose screen shows the options.
  bool answerable = false;
  model::NodeId node;
  WaitKind kind = WaitKind::Bell;
  friend bool operator==(const Waiting&, const Waiting&) = default;
};
// What the agents' terminals recorded while the user was away, agent by
// agent; `since_ms` is when the absence began.
struct AwayRecord {
  struct Entry {
    std::string name;
    std::vector<std::string> lines;
    friend bool operator==(const Entry&, const Entry&) = default;
  };
  uint64_t since_ms = 0;
  std::vector<Entry> entries;
  friend bool operator==(const AwayRecord&, const AwayRecord&) = default;
};

class NeedsYouPort {
 public:
  virtual ~NeedsYouPort() = default;

  // The terminals waiting for the user, in any order (the list sorts).
  virtual std::vector<Waiting> waiting() = 0;
  // Answers the node's question `prompt` (the one its row showed) as its
  // screen draws the answer; false, typing nothing, when that question is
  // no longer asked or cannot be answered so (the canvas says why).
  virtual bool answer_waiting(model::NodeId node, const std::optional<std::string>& prompt, bool approve) = 0;
  // The one-line text naming the node for assistive technology: kind word,
  // title, the agent's state, why its terminal did not start.
  virtual std::string node_label(const model::StoredNode& node) = 0;
  // How long ago a moment was, as the canvas words it ("5 min ago").
  virtual std::string ago(uint64_t then_ms) = 0;
  // The while-you-were-away record the canvas holds, if any; dismissing
  // the banner drops it there too.
  virtual std::optional<AwayRecord> away_record() = 0;
  virtual void dismiss_away() = 0;
};

}  // namespace korvale_desktop::canvas::surface
