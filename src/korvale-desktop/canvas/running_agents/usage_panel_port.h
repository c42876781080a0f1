// The usage panel of one canvas as its window shows it: the chip's summary
// and, while the panel is open, its parts in order (the notice that token
// reading is off, the token sections, the running agents, the caps and the
// footnote), read afresh on every render; and what the list's Stop buttons
// and the caps editor's clicks do. The canvas's terminal nodes and their
// sessions are gathered again only when the document or the sessions the
// hub heard changed. The live usage record is held for the computation
// only, never while elements are built.
//
//   auto ports = surface::ports_of(document_port, terminals);
//   ports.usage = std::make_shared<UsagePanelPort>(view, document_port, UsageDeps{.census = agents, .audit = audit});
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "audit/action.h"
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/running_agents/agents_elsewhere.h"
#include "korvale-desktop/canvas/surface/ports/document_port.h"
#include "korvale-desktop/canvas/surface/usage/sections.h"
#include "korvale-desktop/canvas/surface/usage/usage_port.h"
#include "korvale-desktop/crew/accounts/accounts_store.h"
#include "korvale-desktop/crew/caps/caps_store.h"
#include "korvale-desktop/crew/census/counter.h"
#include "korvale-desktop/crew/census/stop.h"
#include "korvale-desktop/statistics/worker/live_scan.h"

namespace korvale_desktop::canvas::running_agents {

// What the usage panel reads and changes beyond the canvas view.
struct UsageDeps {
  // Every machine's running agents, for the chip's count and the list.
  crew::census::AgentCounter census;
  // Records agent_stopped; may be empty.
  std::function<void(audit::Action)> audit;
  // The caps the editor changes; none: no caps, and a change goes nowhere.
  std::shared_ptr<crew::caps::Caps> caps;
  // The live usage; none: no usage is read.
  statistics::worker::Usage* usage = nullptr;
  // The agent accounts, for the names of the accounts the sessions were
  // launched on; none: nothing is told of them.
  std::shared_ptr<crew::accounts::Accounts> accounts;
  // Where the sessions' accounts are told; none: nowhere.
  statistics::worker::SessionAccounts* session_accounts = nullptr;
  // The canvas's agents in the documents the view does not show, as read
  // when it opened: their sessions are told as the view's own are.
  std::vector<AgentElsewhere> elsewhere;
  // The layers' checkouts by name, as last read; may be empty, and null
  // until they were first read.
  std::function<std::shared_ptr<const std::vector<surface::usage_panel::FolderName>>()> folder_names;
  // The list prices the rows' costs are worked out at; none: the bundled ones.
  std::shared_ptr<const ::usage_stats::prices::PriceTable> prices;
};

// What a node's launch record says of its sessions: the account its start
// used (none: this computer's sign-in), and whether its first session is the
// one that start began, the others being earlier ones and those its host
// announced.
struct NodeLaunch {
  std::optional<std::string> account_id;
  bool first_launched = false;
};

class UsagePanelPort final : public surface::UsagePort, public std::enable_shared_from_this<UsagePanelPort> {
 public:
  // `document` gives the palette in force.
  UsagePanelPort(std::shared_ptr<canvas::CanvasView> view, std::shared_ptr<surface::DocumentPort> document,
                 UsageDeps deps)
      : view_(std::move(view)), document_(std::move(document)), deps_(std::move(deps)) {
    using ::usage_stats::prices::PriceTable;
    if (!deps_.prices) deps_.prices = std::make_shared<const PriceTable>(PriceTable::bundled());
  }

  surface::UsageShown usage(const surface::UsageAsk& ask) override;
  void say_about_caps(std::string text) override { caps_notice_ = std::move(text); }

  // The Stop button of a running-agents row: an agent on a canvas stops at
  // once; one on no canvas is asked about first (the view's question).
  void stop_listed(const crew::census::Counted& row);
  // Stops the row's agent on the hub that runs it and records it; the
  // canvas's notice says "It had already stopped" when no hub runs it any
  // more. A node of this canvas that showed it stays stopped.
  void stop_counted(const crew::census::Counted& row);
  // The last stop sent to a hub, answered once the terminal has ended.
  std::optional<crew::census::Stopping>& last_stop() { return last_stop_; }

  // A program's cap as the editor shows it, and a click of the editor: the
  // cap becomes `cap` (none: no cap) and launches held back are looked at
  // again. A change that could not be saved holds for this run and is said
  // under the caps until the next change.
  std::optional<uint32_t> cap(std::string_view program) const;
  void set_cap(std::string_view program, std::optional<uint32_t> cap);

 private:
  std::shared_ptr<canvas::CanvasView> view_;
  std::shared_ptr<surface::DocumentPort> document_;
  UsageDeps deps_;
  // Tells the scan the account each session of these nodes was launched on,
  // each session and account once.
  void tell_session_accounts(const std::vector<surface::usage_panel::SessionNode>& nodes,
                             const std::vector<NodeLaunch>& launches);
  // The canvas's terminal nodes with their sessions, gathered again (and
  // their sessions' accounts told) when the document's revision or the
  // hub's sessions moved on.
  const std::vector<surface::usage_panel::SessionNode>& session_nodes();

  struct Gathered {
    std::uint64_t revision = 0;
    std::uint64_t sessions = 0;
    std::vector<surface::usage_panel::SessionNode> nodes;
  };
  std::optional<Gathered> gathered_;

  std::optional<crew::census::Stopping> last_stop_;
  // (session, account id or "", its label, launched) told already.
  std::set<std::tuple<std::string, std::string, std::string, bool>> told_;
  std::string said_sections_;  // the sections last logged
  std::string said_chip_;      // the chip's words last logged
  std::optional<std::string> caps_notice_;
  // What a port given no live usage reads: a scan that never ran.
  statistics::worker::Usage no_usage_;
  statistics::worker::SessionAccounts no_session_accounts_;
};

}  // namespace korvale_desktop::canvas::running_agents
