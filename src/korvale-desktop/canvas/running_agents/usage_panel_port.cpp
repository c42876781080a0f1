#include "korvale-desktop/canvas/running_agents/usage_panel_port.h"
#include "korvale-desktop/canvas/agents/launches/launches.h"

#include <fmt/format.h>

#include <algorithm>

#include "diag/logging.h"
#include "korvale-desktop/canvas/agents/agent_terminals.h"
#include "korvale-desktop/canvas/pending/pending_actions.h"
#include "korvale-desktop/canvas/running_agents/caps_editor.h"
#include "korvale-desktop/canvas/running_agents/list.h"
#include "korvale-desktop/canvas/surface/ports/document_port.h"
#include "korvale-desktop/canvas/surface/usage/reading.h"
#include "korvale-desktop/canvas/surface/usage/sections.h"
#include "korvale-desktop/canvas/surface/usage/usage_paint.h"
#include "korvale-desktop/crew/census/running_row.h"
#include "platform/sys/time.h"

namespace korvale_desktop::canvas::running_agents {
namespace {

namespace panel = surface::usage_panel;
using panel::Reading;
using panel::UsagePart;

// The canvas's terminal nodes as the token sections read them, with every
// session each one ran (the one it remembers, the one before it, those its
// host announced), and what its launch record says of them.
struct CanvasNodes {
  std::vector<panel::SessionNode> nodes;
  std::vector<NodeLaunch> launches;  // by node
};

// The account the node's start used: the session's own, as that start
// recorded it, else the node's.
std::optional<std::string> launch_account(const model::StoredNode& node) {
  return node.agent_session ? node.agent_session->account_id : node.agent_account_id;
}

CanvasNodes canvas_nodes(const canvas::CanvasView& view) {
  CanvasNodes out;
  for (const auto& node : view.document().nodes) {
    if (node.kind != model::NodeKind::Terminal) continue;
    std::vector<std::string> sessions;
    bool launched = false;
    if (const auto& session = node.agent_session) {
      if (session->id) sessions.push_back(*session->id);
      launched = session->id.has_value();
      if (session->previous_id && session->previous_id != session->id) sessions.push_back(*session->previous_id);
    }
    const size_t own = sessions.size();
    if (node.agent_preset) {
      for (auto& announced : view.home_news().sessions_of(view.peer_id(node.id))) {
        if (std::ranges::find(sessions, announced) == sessions.end()) sessions.push_back(std::move(announced));
      }
    }
    out.nodes.push_back(panel::SessionNode{
        .id = node.id, .title = node.title, .agent = node.agent_preset, .sessions = std::move(sessions), .own = own});
    out.launches.push_back({.account_id = launch_account(node), .first_launched = launched});
  }
  return out;
}

// The agents the view does not show, each with the sessions its node
// remembers and those its host announced since, as the view's own.
CanvasNodes elsewhere_nodes(const canvas::CanvasView& view, const std::vector<AgentElsewhere>& agents) {
  CanvasNodes out;
  for (const AgentElsewhere& agent : agents) {
    std::vector<std::string> sessions = agent.sessions;
    const size_t own = sessions.size();
    for (auto& announced : view.home_news().sessions_of(agent.peer)) {
      if (std::ranges::find(sessions, announced) == sessions.end()) sessions.push_back(std::move(announced));
    }
    out.nodes.push_back(panel::SessionNode{.agent = agent.agent, .sessions = std::move(sessions), .own = own});
    out.launches.push_back({.account_id = agent.account_id, .first_launched = agent.first_launched});
  }
  return out;
}

// "Tokens: Last 5 hours=1.0k, Last 24 hours=1.0k; Projects, last 24 hours: app=1.0k".
std::string sections_text(const std::vector<panel::UsageSection>& sections) {
  std::string out;
  for (const auto& section : sections) {
    if (!out.empty()) out += "; ";
    out += fmt::format("{}:", section.title);
    for (size_t i = 0; i < section.rows.size(); ++i) {
      out += fmt::format("{} {}={}", i == 0 ? "" : ",", section.rows[i].label, section.rows[i].value);
    }
  }
  return out;
}


}  // namespace

surface::UsageShown UsagePanelPort::usage(const surface::UsageAsk& ask) {
  const auto p = document_->palette();
  const auto now = static_cast<int64_t>(std::min<uint64_t>(sys::now_ms(), INT64_MAX));
  statistics::worker::Usage& record = deps_.usage ? *deps_.usage : no_usage_;
  const Reading state = panel::reading_of(record);

  // The census is asked once; the list and the off state's count share it.
  std::vector<crew::census::Counted> agents;
  if (state == Reading::Off || ask.open) agents = deps_.census.entries();

  uint64_t day_tokens = 0;
  panel::Sections sections;
  statistics::worker::SessionAccounts& session_accounts = deps_.session_accounts ? *deps_.session_accounts : no_session_accounts_;
  static const std::vector<panel::SessionNode> kNoNodes;
  // The scan learns which of this canvas's sessions ran under an account
  // of their own, whether or not the panel is open.
  const std::vector<panel::SessionNode>& nodes = state != Reading::Off ? session_nodes() : kNoNodes;
  if (state == Reading::Ready) {
    // Copied under their own locks before the meter is taken.
    std::vector<host_wire::bridge::QueuedTask> queued;
    std::set<std::string, std::less<>> per_call;
    std::shared_ptr<const std::vector<panel::FolderName>> folders;
    if (ask.open) {
      queued = view_->home_news().queued(view_->canvas_key());
      // Tasks waiting here only: one carried to another machine is there.
      std::erase_if(queued, [](const host_wire::bridge::QueuedTask& task) { return task.carried; });
      per_call = statistics::worker::per_call_accounts(session_accounts);
      if (deps_.folder_names) folders = deps_.folder_names();
    }
    std::lock_guard lock(record.mutex);
    // The open panel's sums hold the chip's too: the samples are read once.
    if (ask.open) {
      sections = panel::token_sections(
          {.now_ms = now,
           .meter = record.meter,
           .nodes = nodes,
           .queued = queued,
           .canvas = p.canvas,
           .folders = folders ? std::span<const panel::FolderName>(*folders) : std::span<const panel::FolderName>(),
           .folders_read = folders != nullptr || !deps_.folder_names,
           .per_call_accounts = &per_call,
           .prices = deps_.prices.get()});
      day_tokens = sections.day_tokens;
    } else {
      day_tokens = panel::tokens_since(record.meter, now > panel::kDayMs ? now - panel::kDayMs : 0);
    }
  }

  surface::UsageShown shown;
  shown.summary = panel::chip_summary(state, agents.size(), day_tokens);
  // Each new reading of the chip once, for whoever follows the log.
  if (shown.summary != said_chip_ && diag::enabled(diag::Level::Debug, "canvas")) {
    said_chip_ = shown.summary;
    diag::debug("canvas", "usage chip", {{"summary", said_chip_}});
  }
  if (!ask.open) return shown;
  // Each new reading of the sections once, for whoever follows the log.
  if (diag::enabled(diag::Level::Debug, "canvas")) {
    if (std::string said = sections_text(sections.sections); said != said_sections_) {
      said_sections_ = std::move(said);
      diag::debug("canvas", "usage panel", {{"sections", said_sections_}});
    }
  }

  std::weak_ptr<UsagePanelPort> weak = weak_from_this();
  for (const UsagePart part : panel::parts_of(state)) {
    switch (part) {
      case UsagePart::NoUsageNotice:
        shown.parts.push_back(panel::usage_words("usage-notice", panel::kNoUsageNotice, p.text_secondary));
        break;
      case UsagePart::TokenSections:
        for (size_t i = 0; i < sections.sections.size(); ++i) {
          shown.parts.push_back(panel::section_view(sections.sections[i], sections.colours, p, i));
        }
        break;
      case UsagePart::RunningAgents: {
        if (state != Reading::Reading) shown.running_child = shown.parts.size();
        // The rows of this canvas's agents carry the titles their nodes have now.
        auto title_now = [this](std::string_view peer) -> std::optional<std::string> {
          const auto node = view_->node_of_peer(peer);
          if (!node) return std::nullopt;
          const auto* stored = view_->document().find_node(*node);
          return stored ? std::optional<std::string>(stored->title) : std::nullopt;
        };
        auto listed = std::make_shared<const std::vector<ListedAgent>>(
            list_agents(std::move(agents), static_cast<uint64_t>(now), title_now));
        shown.parts.push_back(
            running_agents_view(*listed, p, ask.running_focus, [weak, listed](size_t i, gui::Window&, gui::App&) {
              auto port = weak.lock();
              if (!port || i >= listed->size()) return;
              port->stop_listed((*listed)[i].record);
            }));
        break;
      }
      case UsagePart::ConcurrencyCaps:
        shown.parts.push_back(
            caps_view([this](std::string_view key) { return cap(key); }, caps_notice_, p,
                      [weak](std::string_view key, std::optional<uint32_t> cap, gui::Window&, gui::App&) {
                        if (auto port = weak.lock()) port->set_cap(key, cap);
                      }));
        break;
      case UsagePart::Footnote:
        shown.parts.push_back(panel::usage_words("usage-footnote", panel::kFootnote, p.text_faint));
        break;
    }
  }
  return shown;
}

const std::vector<panel::SessionNode>& UsagePanelPort::session_nodes() {
  const std::uint64_t revision = view_->session().revision;
  const std::uint64_t sessions = view_->home_news().sessions_added();
  if (!gathered_ || gathered_->revision != revision || gathered_->sessions != sessions) {
    CanvasNodes scanned = canvas_nodes(*view_);
    const CanvasNodes elsewhere = elsewhere_nodes(*view_, deps_.elsewhere);
    tell_session_accounts(scanned.nodes, scanned.launches);
    tell_session_accounts(elsewhere.nodes, elsewhere.launches);
    gathered_ = Gathered{.revision = revision, .sessions = sessions, .nodes = std::move(scanned.nodes)};
  }
  return gathered_->nodes;
}

void UsagePanelPort::tell_session_accounts(const std::vector<panel::SessionNode>& nodes,
                                           const std::vector<NodeLaunch>& launches) {
  if (!deps_.accounts) return;
  statistics::worker::SessionAccounts& accounts = deps_.session_accounts ? *deps_.session_accounts : no_session_accounts_;
  const auto now = static_cast<std::int64_t>(std::min<uint64_t>(sys::now_ms(), INT64_MAX));
  for (size_t i = 0; i < nodes.size() && i < launches.size(); ++i) {
    if (!nodes[i].agent || nodes[i].sessions.empty()) continue;
    const auto agent = panel::transcript_agent(*nodes[i].agent);
    if (!agent) continue;
    const NodeLaunch& launch = launches[i];
    std::optional<statistics::worker::LaunchAccount> account;
    if (launch.account_id) {
      const auto found = deps_.accounts->get(*launch.account_id);
      // An account removed since: what was told of its sessions stands.
      if (!found) continue;
      account = statistics::worker::LaunchAccount{
          .id = found->id,
          .label = found->label,
          .per_call = !std::holds_alternative<::agents::accounts::OwnFolder>(found->credential)};
    }
    for (size_t k = 0; k < nodes[i].sessions.size(); ++k) {
      const std::string& session = nodes[i].sessions[k];
      const bool launched = k == 0 && launch.first_launched;
      auto key = std::tuple(session, account ? account->id : std::string(), account ? account->label : std::string(),
                            launched);
      if (told_.contains(key)) continue;
      (void)statistics::worker::note_session_account(
          accounts, *agent, session, account,
          launched ? statistics::worker::Telling::Launched : statistics::worker::Telling::Seen, now);
      told_.insert(std::move(key));
    }
  }
}

void UsagePanelPort::stop_listed(const crew::census::Counted& row) {
  if (row.canvas) {
    stop_counted(row);
    return;
  }
  // Nothing on a canvas says what it is doing: the user confirms first.
  const crew::census::RunningRow texts = crew::census::running_row(row, sys::now_ms());
  std::weak_ptr<UsagePanelPort> weak = weak_from_this();
  view_->pending().ask(canvas::Pending{
      .title = fmt::format("Stop this {} agent?", texts.title),
      .detail = fmt::format(
          "It isn't on any canvas: its project or node was removed. It runs on {}. Stopping it ends whatever it is "
          "doing.",
          row.label),
      .accept_label = "Stop",
      .action = canvas::pending_action::Answer{[weak, row](bool accept) {
        if (auto port = weak.lock(); port && accept) port->stop_counted(row);
      }},
  });
}

void UsagePanelPort::stop_counted(const crew::census::Counted& row) {
  auto stopping = crew::census::stop_agent(deps_.census, row);
  if (!stopping) {
    view_->notice().show("It had already stopped");
    return;
  }
  last_stop_ = std::move(stopping);
  if (deps_.audit) deps_.audit(audit::Action::agent_stopped(row.agent, row.canvas.value_or(""), row.label));
  // This canvas's node of it says it was stopped from the list and is not
  // started again.
  if (view_->node_of_peer(row.peer)) view_->agents().sync_terminals();
}

std::optional<uint32_t> UsagePanelPort::cap(std::string_view program) const {
  return deps_.caps ? deps_.caps->cap(program) : std::nullopt;
}

void UsagePanelPort::set_cap(std::string_view program, std::optional<uint32_t> cap) {
  caps_notice_ = deps_.caps ? deps_.caps->set(program, cap) : std::nullopt;
  if (view_->agents().launches().holds()) view_->agents().sync_terminals();
}

}  // namespace korvale_desktop::canvas::running_agents
