// What the usage panel's port tells the live scan of this canvas's agent
// sessions: the account each was launched on, as the node's launch record
// says (an endpoint, a pool of API keys, a folder of its own, or this
// computer's sign-in), every session of a node counted (the one it
// remembers, the one before it, those its host announced since); and the
// meter then counting those calls under the account, an endpoint's out of
// any five-hour window.
#include <gtest/gtest.h>

#include <map>

#include "korvale-desktop/canvas/open.h"
#include "korvale-desktop/canvas/ports/view_port.h"
#include "korvale-desktop/canvas/running_agents/usage_panel_port.h"
#include "korvale-desktop/canvas/surface/usage/sections.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/crew/accounts/testing/rig.h"
#include "korvale-desktop/machines/terminal_hub/testing/hub_stage.h"
#include "korvale-desktop/machines/terminal_hub/worker.h"
#include "korvale-desktop/statistics/worker/live_scan.h"
#include "korvale-desktop/testing/canvas_entry.h"
#include "platform/sys/time.h"
#include "test_support/test_support.h"

using korvale_desktop::machines::terminal_hub::testing::stage_of;

namespace korvale_desktop::canvas::running_agents {
namespace {

namespace panel = surface::usage_panel;
using ::usage::Agent;

model::StoredNode agent_node(std::uint64_t id, std::string title, std::optional<std::string> account,
                             std::optional<std::string> session, std::optional<std::string> previous = std::nullopt) {
  model::StoredNode n;
  n.id = model::NodeId{id};
  n.kind = model::NodeKind::Terminal;
  n.title = std::move(title);
  n.agent_preset = model::node::preset::ClaudeCode{};
  n.agent_account_id = account;
  n.agent_session = model::node::AgentSession{.id = std::move(session), .account_id = account,
                                              .previous_id = std::move(previous), .launched = true};
  return n;
}

// What was told, by session: the account's name, or none for this
// computer's sign-in.
std::map<std::pair<Agent, std::string>, std::optional<std::string>> told_names(
    statistics::worker::SessionAccounts& told) {
  std::map<std::pair<Agent, std::string>, std::optional<std::string>> out;
  std::lock_guard lock(told.mutex);
  for (const auto& [key, session] : told.by_session) {
    out[key] = session.account ? std::optional<std::string>(session.account->label) : std::nullopt;
  }
  return out;
}

::usage::UsageSample call(std::string session, std::uint64_t input, std::int64_t at_ms) {
  ::usage::UsageSample s;
  s.agent = Agent::ClaudeCode;
  s.session = std::move(session);
  s.at_ms = at_ms;
  s.tokens = {.input = input};
  return s;
}

// The panel's port over the view, telling the sessions it gathers.
std::shared_ptr<UsagePanelPort> port_over(const std::shared_ptr<canvas::CanvasView>& view, UsageDeps deps) {
  auto palette = std::make_shared<const ui_tokens::Palette>(ui_tokens::Palette::dark());
  return std::make_shared<UsagePanelPort>(view, std::make_shared<canvas::ViewPort>(view, palette), std::move(deps));
}

// The scan's next pass, which stamps what the meter kept of the sessions
// told, and the sections the panel then shows, by title.
std::map<std::string, panel::UsageSection> after_a_pass(statistics::worker::Usage& record,
                                                        statistics::worker::SessionAccounts& told, std::int64_t now) {
  ::usage::scan::Scanner none;
  statistics::worker::AccountRoots waiting;
  statistics::worker::pass(none, record, waiting, now, told);
  const std::vector<panel::SessionNode> nodes;
  const std::vector<host_wire::bridge::QueuedTask> queued;
  const auto per_call = statistics::worker::per_call_accounts(told);
  const auto built = panel::token_sections(
      {.now_ms = now, .meter = record.meter, .nodes = nodes, .queued = queued, .per_call_accounts = &per_call});
  std::map<std::string, panel::UsageSection> by_title;
  for (const auto& section : built.sections) by_title.emplace(std::string(section.title), section);
  return by_title;
}

TEST(UsagePanelAccounts, SessionsOfPerCallAccountsAreToldAndCountUnderTheirAccount) {
  crew::accounts::testing::Rig rig;
  auto accounts = rig.open();
  auto proxy = rig.add(*accounts, "proxy", ::agents::accounts::Endpoint{"http://127.0.0.1:9/v1"}, {"token"});
  ASSERT_TRUE(proxy) << proxy.error().text();
  auto home = rig.add(*accounts, "Home", ::agents::accounts::OwnFolder{});
  ASSERT_TRUE(home) << home.error().text();

  const auto entry = korvale_desktop::testing::main_canvas_entry();
  auto document = canvas::fresh_document(entry, "Home");
  document.nodes.push_back(agent_node(1, "Proxied", proxy->id, "s-now", "s-before"));
  document.nodes.push_back(agent_node(2, "At home", home->id, "s-home"));
  document.nodes.push_back(agent_node(3, "Mine", std::nullopt, "s-mine"));
  auto [hub, jobs] = machines::terminal_hub::TerminalHub::inner("/nonexistent-state", "desk-test", {});
  test_support::TempDir temp;
  auto view = canvas::CanvasView::create(canvas::OpenedDocument{std::move(document), temp / "S.json", false}, entry,
                                         canvas::ViewDeps{.hub = hub});
  // A /clear in the proxied agent, announced by its host.
  stage_of(hub).hear({view->peer_id(model::NodeId{1}), host_wire::attention::event::Session{"s-cleared"}});

  statistics::worker::Usage record;
  record.started = true;
  record.scanned = true;
  const std::int64_t now = static_cast<std::int64_t>(sys::now_ms());
  record.meter.samples = {call("s-before", 1'000, now - 60'000), call("s-cleared", 2'000, now - 50'000),
                          call("s-now", 4'000, now - 40'000), call("s-mine", 8'000, now - 30'000)};
  statistics::worker::SessionAccounts told;
  auto port = port_over(view, UsageDeps{.usage = &record, .accounts = accounts, .session_accounts = &told});
  (void)port->usage({.open = false});
  {
    const std::map<std::pair<Agent, std::string>, std::optional<std::string>> expected{
        {{Agent::ClaudeCode, "s-now"}, "proxy"},
        {{Agent::ClaudeCode, "s-before"}, "proxy"},
        {{Agent::ClaudeCode, "s-cleared"}, "proxy"},
        {{Agent::ClaudeCode, "s-home"}, "Home"},
        {{Agent::ClaudeCode, "s-mine"}, std::nullopt}};
    EXPECT_EQ(told_names(told), expected);
    EXPECT_EQ(statistics::worker::per_call_accounts(told), (std::set<std::string, std::less<>>{"proxy"}));
  }
  const std::uint64_t generation = told.generation;
  (void)port->usage({.open = false});
  EXPECT_EQ(told.generation, generation) << "each session is told once";

  // The nodes' sessions are gathered again only when they change: another
  // /clear announced after the panel drew is told at its next render.
  stage_of(hub).hear({view->peer_id(model::NodeId{1}), host_wire::attention::event::Session{"s-next"}});
  (void)port->usage({.open = false});
  EXPECT_EQ(told_names(told).at({Agent::ClaudeCode, "s-next"}), "proxy");

  // The scan's next pass stamps what the meter kept of those sessions.
  const auto sections = after_a_pass(record, told, now);
  ASSERT_TRUE(sections.contains("Accounts, last 24 hours"));
  EXPECT_EQ(sections.at("Accounts, last 24 hours").rows,
            (std::vector<panel::UsageRow>{{"This computer's sign-in", "8.0k"}, {"proxy", "7.0k"}}));
  ASSERT_TRUE(sections.contains("Limits"));
  const auto& limits = sections.at("Limits").rows;
  ASSERT_EQ(limits.size(), 1u);
  EXPECT_EQ(limits[0].label, "Claude Code 5 h window (estimated)");
  EXPECT_TRUE(limits[0].value.starts_with("8.0k · ")) << limits[0].value;
}

// The agents of the documents the view does not show (the base while a
// layer is shown, the other layers) count under their accounts too: their
// remembered sessions and those their host announces are told, and a
// computer whose own sign-in made no call shows no row and no window of it.
TEST(UsagePanelAccounts, AgentsTheViewDoesNotShowCountUnderTheirAccountsToo) {
  crew::accounts::testing::Rig rig;
  auto accounts = rig.open();
  auto proxy = rig.add(*accounts, "Stand-in model", ::agents::accounts::Endpoint{"http://127.0.0.1:9/v1"}, {"token"});
  ASSERT_TRUE(proxy) << proxy.error().text();

  const auto entry = korvale_desktop::testing::main_canvas_entry();
  // The layer shown: its reviewer; the base's builder and another layer's
  // agent are elsewhere.
  auto layer = canvas::fresh_document(entry, "Home");
  layer.nodes.push_back(agent_node(2, "Reviewer", proxy->id, "s-layer"));
  auto base = canvas::fresh_document(entry, "Home");
  base.nodes.push_back(agent_node(1, "Builder", proxy->id, "s-base"));
  base.nodes.push_back(agent_node(3, "Mine", std::nullopt, "s-mine-elsewhere"));
  auto other = canvas::fresh_document(entry, "Home");
  other.nodes.push_back(agent_node(1, "Fixer", proxy->id, std::nullopt));
  std::vector<AgentElsewhere> elsewhere = agents_elsewhere(base, "w:c");
  ASSERT_EQ(elsewhere.size(), 2u);
  EXPECT_EQ(elsewhere[0].peer, "w:c:1");
  EXPECT_EQ(elsewhere[0].sessions, std::vector<std::string>{"s-base"});
  EXPECT_EQ(elsewhere[1].account_id, std::nullopt) << "started on the computer's own sign-in";
  for (auto& agent : agents_elsewhere(other, "w:c@l2")) elsewhere.push_back(std::move(agent));
  ASSERT_EQ(elsewhere.size(), 3u);
  EXPECT_EQ(elsewhere[2].peer, "w:c@l2:1");
  EXPECT_TRUE(elsewhere[2].sessions.empty()) << "never started";

  auto [hub, jobs] = machines::terminal_hub::TerminalHub::inner("/nonexistent-state", "desk-test", {});
  test_support::TempDir temp;
  auto view = canvas::CanvasView::create(canvas::OpenedDocument{std::move(layer), temp / "S.json", false}, entry,
                                         canvas::ViewDeps{.hub = hub});
  // The other layer's agent, never shown, started a session its host told.
  stage_of(hub).hear({"w:c@l2:1", host_wire::attention::event::Session{"s-other"}});

  statistics::worker::Usage record;
  record.started = true;
  record.scanned = true;
  const std::int64_t now = static_cast<std::int64_t>(sys::now_ms());
  record.meter.samples = {call("s-layer", 3'000, now - 60'000), call("s-base", 1'000, now - 50'000),
                          call("s-other", 200, now - 40'000)};
  statistics::worker::SessionAccounts told;
  auto port = port_over(
      view, UsageDeps{.usage = &record, .accounts = accounts, .session_accounts = &told, .elsewhere = elsewhere});
  (void)port->usage({.open = false});
  {
    const std::map<std::pair<Agent, std::string>, std::optional<std::string>> expected{
        {{Agent::ClaudeCode, "s-layer"}, "Stand-in model"},
        {{Agent::ClaudeCode, "s-base"}, "Stand-in model"},
        {{Agent::ClaudeCode, "s-other"}, "Stand-in model"},
        {{Agent::ClaudeCode, "s-mine-elsewhere"}, std::nullopt}};
    EXPECT_EQ(told_names(told), expected);
  }

  const auto sections = after_a_pass(record, told, now);
  ASSERT_TRUE(sections.contains("Accounts, last 24 hours"));
  EXPECT_EQ(sections.at("Accounts, last 24 hours").rows, (std::vector<panel::UsageRow>{{"Stand-in model", "4.2k"}}));
  EXPECT_FALSE(sections.contains("Limits")) << "a window for a sign-in that made no call";
}

}  // namespace
}  // namespace korvale_desktop::canvas::running_agents
