// The canvas view on real files and a hub: the hub's job channel read
// directly where only the desktop's side matters, the real korvaled where
// the host must see the result.
#include "korvale-desktop/canvas/agents/programs/programs.h"
#include "korvale-desktop/canvas/canvas_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "bridge_net/endpoint_name.h"
#include "diag/logging.h"
#include "entitlement/effective.h"
#include "host_client/endpoint.h"
#include "host_client/host_client.h"
#include "host_client/launcher.h"
#include "host_client/testing/local_service.h"
#include "korvale-desktop/canvas/agents/agent_terminals.h"
#include "korvale-desktop/canvas/intent_rights.h"
#include "korvale-desktop/canvas/notes/notes.h"
#include "korvale-desktop/canvas/pending/pending_actions.h"
#include "korvale-desktop/canvas/relaying/relaying.h"
#include "korvale-desktop/canvas/saving/saving.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/crew/launch/installed/agent_programs.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/machines/terminal_hub/testing/hub_stage.h"
#include "korvale-desktop/machines/terminal_hub/worker.h"
#include "korvale-desktop/testing/canvas_entry.h"
#include "korvale-desktop/testing/hub_fixtures.h"
#include "platform/sys/unix_socket.h"
#include "test_support/test_support.h"

using korvale_desktop::machines::terminal_hub::testing::stage_of;

namespace korvale_desktop::canvas {
namespace {

namespace cmd = app_core::command;
namespace cv = host_wire::canvas;
namespace hub_job = machines::terminal_hub::job;
using namespace std::chrono_literals;
using app_core::terminal_grid::Grid;
using app_core::terminal_grid::grid_of;
using machines::terminal_hub::TerminalHub;
using test_support::TempDir;
using test_support::wait_until;

const std::filesystem::path kProgram = KORVALED_PROGRAM;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

model::registry::VirtualCanvas entry_of(std::string storage = "S") {
  return korvale_desktop::testing::main_canvas_entry(std::move(storage));
}

std::shared_ptr<store::DocumentWriter> start_writer(std::optional<store::ReportReceiver>* reports = nullptr) {
  auto started = store::DocumentWriter::start(50ms);
  if (reports) reports->emplace(std::move(started.reports));
  return std::make_shared<store::DocumentWriter>(std::move(started.writer));
}

using korvale_desktop::testing::QuietHub;

TEST(CanvasOpen, GridAndCameraFollowTheirRules) {
  EXPECT_EQ(grid_of(10, 10, 8), (Grid{2, 1}));
  EXPECT_EQ(grid_of(16 + 80 * 8, 48 + 24 * 18, 8), (Grid{80, 24}));
  EXPECT_EQ(grid_of(std::nanf(""), 1e30f, 8), (Grid{2, 65535}));

  struct Case {
    model::StoredViewport stored;
    float x, y, zoom;
  };
  const float nan = std::nanf("");
  for (const auto& c : {Case{{5, 6, 10}, 5, 6, 3.0f}, Case{{5, 6, 0.1f}, 5, 6, 0.25f}, Case{{nan, 6, nan}, 0, 0, 1.0f},
                        Case{{5, 6, 1.5f}, 5, 6, 1.5f}}) {
    const auto camera = opening_camera(c.stored);
    EXPECT_EQ(camera.x, c.x);
    EXPECT_EQ(camera.y, c.y);
    EXPECT_EQ(camera.zoom, c.zoom);
  }
}

TEST(CanvasOpen, AMissingDocumentOpensFreshAndANewerOneReadOnly) {
  TempDir temp;
  const store::StateRoot root{temp.path()};
  auto opened = load_canvas(root, entry_of(), "Home");
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_FALSE(opened->read_only);
  EXPECT_EQ(opened->path, temp / "workspaces" / "S.json");
  EXPECT_EQ(opened->document.workspace.name, "Home");

  std::filesystem::create_directories(temp / "workspaces");
  std::ofstream(temp / "workspaces" / "S.json") << "{\"schema_version\": 7, \"nodes\": 12}";
  auto broken = load_canvas(root, entry_of(), "Home");
  ASSERT_TRUE(broken) << broken.error();  // moved aside, opened afresh
  EXPECT_TRUE(broken->document.nodes.empty());

  // A canvas kept on another machine opens bound to the machine its entry
  // names; its document, once saved, is refused under an entry that names
  // none, rather than shown as if this computer kept it.
  auto remote = entry_of("R");
  remote.remote_host = "build-box";
  auto far = load_canvas(root, remote, "Home");
  ASSERT_TRUE(far) << far.error();
  ASSERT_TRUE(far->document.remote_binding);
  EXPECT_EQ(far->document.remote_binding->ssh.host_alias, "build-box");
  test_support::write_file(temp / "workspaces" / "R.json", model::workspace::file_bytes(far->document));
  auto refused = load_canvas(root, entry_of("R"), "Home");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Could not open main: its document names a machine its sidebar entry does not");
}

TEST(CanvasOpen, ADocumentThatIsNoObjectOrAFolderIsLoggedAndLeftWhereItIs) {
  TempDir temp;
  diag::init_logging_with_files("info", {}, temp / "logs", "test");
  const store::StateRoot root{temp / "state"};
  const auto path = temp / "state/workspaces/S.json";
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* why;
  };
  const std::vector<Case> cases = {
      {"an array", [&] { test_support::write_file(path, "[7]"); }, " has no schema version"},
      {"a text", [&] { test_support::write_file(path, "\"canvas\""); }, " has no schema version"},
      {"a wrong version", [&] { test_support::write_file(path, R"({"schema_version": "7"})"); },
       ": schema_version must be a whole number of 0 or more, not a string"},
      {"a folder", [&] { std::filesystem::create_directories(path); }, ": Is a directory"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(temp / "state");
    c.make();
    auto opened = load_canvas(root, entry_of(), "Home");
    ASSERT_FALSE(opened) << c.name;
    EXPECT_TRUE(opened.error().starts_with("Could not open main: ")) << opened.error();
    EXPECT_NE(opened.error().find(c.why), std::string::npos) << opened.error();
    EXPECT_TRUE(std::filesystem::exists(path)) << c.name << ": left where it is";
    std::string logged;
    for (const auto& name : test_support::names_in(temp / "logs")) logged += read_file(temp / "logs" / name);
    const std::string line = "canvas document unreadable; not opened path=" + path.string() + " error=";
    const size_t at = logged.rfind(line);
    ASSERT_NE(at, std::string::npos) << c.name << ":\n" << logged;
    EXPECT_NE(logged.find(c.why, at), std::string::npos) << c.name << ":\n" << logged;
  }
}

TEST(CanvasView, ADocumentOfSchemaNinetyNineIsReadOnlyAndStaysByteIdentical) {
  TempDir temp;
  const store::StateRoot root{temp.path()};
  std::filesystem::create_directories(temp / "workspaces");
  const auto path = temp / "workspaces" / "S.json";
  std::string bytes = model::workspace::file_bytes(fresh_document(entry_of(), "Home"));
  const auto at = bytes.find("\"schema_version\": 7");
  ASSERT_NE(at, std::string::npos) << bytes;
  bytes.replace(at, 19, "\"schema_version\": 99");
  std::ofstream(path, std::ios::binary) << bytes;

  auto opened = load_canvas(root, entry_of(), "Home");
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_TRUE(opened->read_only);

  auto writer = start_writer();
  auto quiet = QuietHub::make();
  auto view = CanvasView::create(std::move(*opened), entry_of(), ViewDeps{.hub = quiet.hub, .writer = writer});
  EXPECT_TRUE(view->read_only());
  EXPECT_EQ(view->notice().text(), std::string(kNewerNotice));

  view->apply({cmd::AddNode{"Notes", {0, 0, 300, 200}, model::NodeKind::MarkdownNote}});
  view->controller().camera.x = 250;
  view->controller().camera_moved = true;
  view->periodic().heartbeat();
  EXPECT_EQ(view->document().nodes.size(), 1u);
  EXPECT_EQ(view->document().viewport.origin_x, 250);
  EXPECT_TRUE(view->saving().flush());
  view.reset();
  EXPECT_TRUE(writer->flush(2s));
  EXPECT_EQ(read_file(path), bytes);
}

TEST(CanvasView, PanningWritesTheViewportOnceThenNothing) {
  TempDir temp;
  std::optional<store::ReportReceiver> reports;
  auto writer = start_writer(&reports);
  auto quiet = QuietHub::make();
  auto opened = load_canvas(store::StateRoot{temp.path()}, entry_of(), "Home");
  ASSERT_TRUE(opened);
  const auto path = opened->path;
  auto view = CanvasView::create(std::move(*opened), entry_of(), ViewDeps{.hub = quiet.hub, .writer = writer});

  // A continuous pan: the camera of the moment is taken at each tick.
  for (float x : {10.0f, 20.0f, 30.0f}) {
    view->controller().camera.x = x;
    view->controller().camera_moved = true;
  }
  view->periodic().heartbeat();
  auto report = reports->recv_for(20s);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->path, path);
  EXPECT_FALSE(report->error);
  auto stored = model::workspace::load(path);
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->document.viewport.origin_x, 30);

  const auto revision = view->session().revision;
  for (int i = 0; i < 5; ++i) view->periodic().heartbeat();
  EXPECT_TRUE(view->saving().flush());
  EXPECT_EQ(view->session().revision, revision);
  EXPECT_FALSE(reports->try_recv());
}

// What a pass of commands makes the notice is what it gives the surface; a
// pass that went through leaves an earlier notice standing.
TEST(CanvasView, ApplyGivesTheNoticeItSetAndLeavesAnEarlierOneStanding) {
  TempDir temp;
  auto quiet = QuietHub::make();
  auto opened = load_canvas(store::StateRoot{temp.path()}, entry_of(), "Home");
  ASSERT_TRUE(opened);
  auto view = CanvasView::create(std::move(*opened), entry_of(), ViewDeps{.hub = quiet.hub});
  view->notice().show("Opened example.org in your browser");

  std::vector<app_core::AppCommand> add;
  add.emplace_back(cmd::AddNode{"Plan", {0, 0, 240, 160}, model::NodeKind::Rectangle});
  EXPECT_EQ(view->apply(std::move(add)), std::nullopt);
  ASSERT_EQ(view->document().nodes.size(), 1u);
  EXPECT_EQ(view->notice().text(), "Opened example.org in your browser");

  std::vector<app_core::AppCommand> move;
  move.emplace_back(cmd::MoveNodes{{NodeId{999}}, 24, 24});
  const auto said = view->apply(std::move(move));
  ASSERT_TRUE(said);
  EXPECT_FALSE(said->empty());
  EXPECT_EQ(view->notice().text(), said);
}

TEST(CanvasView, AFlushThatFailsKeepsTheEditsAndSaysSo) {
  TempDir temp;
  std::optional<store::ReportReceiver> reports;
  auto writer = start_writer(&reports);
  auto quiet = QuietHub::make();
  auto opened = load_canvas(store::StateRoot{temp.path()}, entry_of(), "Home");
  ASSERT_TRUE(opened);
  const auto path = opened->path;
  std::ofstream(temp / "workspaces") << "not a folder";  // the write cannot succeed

  auto view = CanvasView::create(std::move(*opened), entry_of(), ViewDeps{.hub = quiet.hub, .writer = writer});
  view->apply({cmd::AddNode{"Plan", {0, 0, 300, 200}, model::NodeKind::MarkdownNote}});
  EXPECT_FALSE(view->saving().flush());
  ASSERT_TRUE(view->notice().text());
  EXPECT_NE(view->notice().text()->find("could not be saved"), std::string::npos) << *view->notice().text();
  EXPECT_EQ(view->document().nodes.size(), 1u);

  std::filesystem::remove(temp / "workspaces");
  std::filesystem::create_directories(temp / "workspaces");
  ASSERT_TRUE(wait_until([&] { return view->saving().flush(); }, 60s));
  auto stored = model::workspace::load(path);
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->document.nodes.size(), 1u);
  while (auto report = reports->try_recv()) view->saving().write_reported(*report);
  EXPECT_FALSE(view->notice().text()) << *view->notice().text();
}

// ---- agents' canvas intents

model::StoredNode terminal_node(uint64_t id, std::string title, float x, bool orchestrator = false) {
  model::StoredNode node;
  node.id = model::NodeId{id};
  node.kind = model::NodeKind::Terminal;
  node.title = std::move(title);
  node.x = x;
  node.width = 480;
  node.height = 440;
  node.orchestrator = orchestrator;
  node.draft = true;  // nothing to start here
  return node;
}

TEST(IntentRights, AnOrchestratorMayDoAnythingOthersOnlyWhatConcernsThem) {
  const auto boss = terminal_node(1, "Boss", 0, true);
  const auto a = terminal_node(2, "A", 600);
  const Recruits recruits{{model::NodeId{5}, model::NodeId{2}}};
  struct Case {
    const model::StoredNode* requester;
    cv::CanvasIntent intent;
    bool allowed;
  };
  const Case cases[] = {
      {&boss, cv::intent::Recruit{"X", "shell", {}}, true},
      {&a, cv::intent::Recruit{"X", "shell", {}}, false},
      {&boss, cv::intent::Connect{3, 4}, true},
      {&a, cv::intent::Connect{3, 2}, true},
      {&a, cv::intent::Connect{3, 4}, false},
      {&boss, cv::intent::Dismiss{3}, true},
      {&a, cv::intent::Dismiss{2}, true},
      {&a, cv::intent::Dismiss{5}, true},
      {&a, cv::intent::Dismiss{3}, false},
      {&a, cv::intent::NoteCreate{"N", {}}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(!refusal(recruits, *c.requester, c.intent).has_value(), c.allowed) << c.intent.index();
  }
  EXPECT_EQ(shown_address(" https://me:secret@example.org/a/b?token=1#x "), "https://example.org/a/b");
  EXPECT_EQ(shown_address("example.org"), "example.org");
}

struct IntentRig {
  TempDir temp;
  // Note files go under the test's own state folder.
  QuietHub quiet = QuietHub::make((temp / "state").string());
  std::vector<std::string> audited;
  // The policy the view is handed; the tests change it.
  entitlement::Effective policy;
  std::shared_ptr<CanvasView> view;

  IntentRig() {
    auto document = fresh_document(entry_of(), "Home");
    document.nodes = {terminal_node(1, "Boss", 0, true), terminal_node(2, "A", 600), terminal_node(3, "B", 1200)};
    document.next_node_id = 4;
    view = CanvasView::create(OpenedDocument{std::move(document), temp / "S.json", false}, entry_of(),
                              ViewDeps{.hub = quiet.hub, .audit = [this](audit::Action action) {
                                         std::string text;
                                         for (const auto& f : action.fields()) text += f.json + " ";
                                         audited.push_back(text);
                                       },
                                       .policy = [this] { return policy; }});
    quiet.drain();
  }

  // Queues the intents, applies them and gives their answers in order.
  std::vector<cv::IntentOutcome> ask(std::vector<std::pair<uint64_t, cv::CanvasIntent>> asked) {
    stage_of(quiet.hub).intents().with([&](auto& queue) {
      int n = 0;
      for (auto& [requester, intent] : asked) {
        queue.push_back(cv::IntentRequest{fmt::format("r{}", n++), {"S", "main", "base"}, requester, intent});
      }
    });
    view->apply_intents();
    std::vector<cv::IntentOutcome> answers;
    for (auto& job : quiet.drain()) {
      if (auto* answer = std::get_if<hub_job::IntentAnswer>(&job)) answers.push_back(answer->outcome);
    }
    return answers;
  }
};

bool is_refused(const cv::IntentOutcome& outcome) { return std::holds_alternative<cv::outcome::Refused>(outcome); }

TEST(CanvasIntents, ARefusedIntentChangesNothingAndAnAllowedOneIsAudited) {
  IntentRig rig;
  const auto before = rig.view->document();
  auto answers = rig.ask({{2, cv::intent::Recruit{"Helper", "shell", {}}},
                          {2, cv::intent::Connect{1, 3}},
                          {2, cv::intent::Dismiss{3}},
                          {9, cv::intent::Connect{9, 3}}});
  ASSERT_EQ(answers.size(), 4u);
  for (const auto& answer : answers) EXPECT_TRUE(is_refused(answer));
  EXPECT_EQ(std::get<cv::outcome::Refused>(answers[3]).message, "the requesting terminal is no longer on the canvas");
  EXPECT_EQ(rig.view->document(), before);
  EXPECT_TRUE(rig.audited.empty());

  answers = rig.ask({{2, cv::intent::Connect{2, 3}}, {2, cv::intent::Connect{3, 2}}});
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], (cv::IntentOutcome{cv::outcome::Connected{"A", "B"}}));
  EXPECT_EQ(answers[1], (cv::IntentOutcome{cv::outcome::Connected{"B", "A"}}));  // already wired counts
  EXPECT_EQ(rig.view->document().connections.size(), 1u);
  ASSERT_EQ(rig.audited.size(), 2u);
  EXPECT_NE(rig.audited[0].find("wired A to B"), std::string::npos) << rig.audited[0];
}

TEST(CanvasIntents, RecruitsAreTheirRecruitersToDismissAndARefusedRecruitAddsNothing) {
  IntentRig rig;
  auto answers = rig.ask({{1, cv::intent::Recruit{"Helper", "shell", std::string(" builder ")}}});
  ASSERT_EQ(answers.size(), 1u);
  const auto* recruited = std::get_if<cv::outcome::Recruited>(&answers[0]);
  ASSERT_TRUE(recruited);
  const uint64_t helper_id = recruited->node;
  const auto* helper = rig.view->document().find_node(model::NodeId{helper_id});
  ASSERT_TRUE(helper);
  EXPECT_EQ(helper->agent_role, "Builder");
  EXPECT_GE(helper->width, 480);
  EXPECT_NE(rig.audited.back().find("recruited Helper (shell, role Builder)"), std::string::npos);

  // The name is taken: the recruit is refused and adds nothing.
  const auto count = rig.view->document().nodes.size();
  answers = rig.ask({{1, cv::intent::Recruit{"helper", "shell", {}}},
                     {1, cv::intent::Recruit{"Other", "nonsense", {}}},
                     {1, cv::intent::Recruit{"Other", "shell", std::string("Poet")}}});
  ASSERT_EQ(answers.size(), 3u);
  for (const auto& answer : answers) EXPECT_TRUE(is_refused(answer));
  EXPECT_EQ(std::get<cv::outcome::Refused>(answers[2]).message,
            "unknown role \"Poet\"; use one of: Builder, Reviewer (or leave out --role)");
  EXPECT_EQ(rig.view->document().nodes.size(), count);

  // Only the Orchestrator recruited Helper: A may not dismiss it, it may
  // dismiss itself.
  answers = rig.ask({{2, cv::intent::Dismiss{helper_id}}, {2, cv::intent::Dismiss{2}}});
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_TRUE(is_refused(answers[0]));
  EXPECT_EQ(answers[1], (cv::IntentOutcome{cv::outcome::Dismissed{2, "A"}}));
  EXPECT_NE(rig.audited.back().find("terminal-2"), std::string::npos) << rig.audited.back();
}

TEST(CanvasIntents, ANoteAnAgentCreatesWithContentHoldsItAndOneWithoutStaysEmpty) {
  IntentRig rig;
  const std::string content = "# Plan\n\n- read the logs\n- fix the parser\n";
  auto answers = rig.ask({{1, cv::intent::NoteCreate{"Plan", content}}, {1, cv::intent::NoteCreate{"Blank", {}}}});
  ASSERT_EQ(answers.size(), 2u);
  std::vector<uint64_t> made;
  for (const auto& answer : answers) {
    const auto* created = std::get_if<cv::outcome::NoteCreated>(&answer);
    ASSERT_TRUE(created) << (is_refused(answer) ? std::get<cv::outcome::Refused>(answer).message : "");
    made.push_back(created->node);
  }
  struct Case {
    uint64_t node;
    std::optional<std::string> text;  // the note file's bytes; none: no file
  };
  for (const Case& c : std::vector<Case>{{made[0], content}, {made[1], std::nullopt}}) {
    auto file = rig.view->notes().note_file(NodeId{c.node});
    ASSERT_TRUE(file) << file.error();
    EXPECT_TRUE(file->string().starts_with((rig.temp / "state").string())) << *file;
    if (!c.text) {
      EXPECT_FALSE(std::filesystem::exists(*file)) << *file;
      continue;
    }
    std::ifstream in(*file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), *c.text);
  }
  // Both are wired to the agent that asked, and audited.
  EXPECT_EQ(rig.view->document().connections.size(), 2u);
  EXPECT_NE(rig.audited.front().find("added the note Plan"), std::string::npos) << rig.audited.front();
}

// ---- the policies in force

TEST(CanvasPolicy, ARecruitThePolicyRefusesIsAnsweredAuditedAndAddsNothing) {
  IntentRig rig;
  rig.policy = {.org = entitlement::OrgPolicy{.allowed_presets = std::vector<std::string>{"codex"}}};
  const auto count = rig.view->document().nodes.size();
  auto answers = rig.ask({{1, cv::intent::Recruit{"Helper", "claude_code", std::string("Poet")}},
                          {1, cv::intent::Recruit{"Coder", "codex", {}}},
                          {1, cv::intent::Recruit{"Plain", "shell", {}}}});
  ASSERT_EQ(answers.size(), 3u);
  // The policy speaks before the unknown role would.
  EXPECT_EQ(answers[0],
            (cv::IntentOutcome{cv::outcome::Refused{"your organisation does not allow claude_code agents"}}));
  EXPECT_TRUE(std::holds_alternative<cv::outcome::Recruited>(answers[1]));
  EXPECT_TRUE(std::holds_alternative<cv::outcome::Recruited>(answers[2]));
  EXPECT_EQ(rig.view->document().nodes.size(), count + 2);
  ASSERT_FALSE(rig.audited.empty());
  EXPECT_EQ(rig.audited.front(),
            R"x("(recruit)" "claude_code" "your organisation does not allow claude_code agents" )x");
}

TEST(CanvasPolicy, TheBridgeTopologyCarriesThePolicysRawInputRule) {
  IntentRig rig;
  const auto pushed = [&] {
    std::optional<bool> forbidden;
    for (auto& job : rig.quiet.drain()) {
      if (auto* sync = std::get_if<hub_job::BridgeSync>(&job)) forbidden = sync->topology.forbid_raw_input;
    }
    return forbidden;
  };
  rig.view->agents().sync_terminals();
  (void)pushed();
  rig.policy = {.org = entitlement::OrgPolicy{.forbid_raw_input = true}};
  rig.view->agents().sync_terminals();
  EXPECT_EQ(pushed(), true);
  rig.policy = {};
  rig.view->agents().sync_terminals();
  EXPECT_EQ(pushed(), false);
}

// ---- agent sessions and launches the hosts report

model::StoredNode agent_node(uint64_t id, std::string title, model::node::AgentPreset preset) {
  auto node = terminal_node(id, std::move(title), static_cast<float>(id) * 600);
  node.agent_preset = std::move(preset);
  return node;
}

struct LaunchRig {
  TempDir temp;
  QuietHub quiet = QuietHub::make();
  std::vector<std::string> audited;  // each record's JSON
  std::shared_ptr<CanvasView> view;

  explicit LaunchRig(std::vector<model::StoredNode> nodes) {
    auto document = fresh_document(entry_of(), "Home");
    document.next_node_id = 1;
    for (const auto& node : nodes) document.next_node_id = std::max(document.next_node_id, node.id.value + 1);
    document.nodes = std::move(nodes);
    view = CanvasView::create(
        OpenedDocument{std::move(document), temp / "S.json", false}, entry_of(),
        ViewDeps{.hub = quiet.hub, .audit = [this](audit::Action a) { audited.push_back(a.to_json()); }});
  }
  // The hub heard these (peer id and session id; launched peer ids) and the
  // view takes them in its next pass.
  void hear(std::vector<std::pair<std::string, std::string>> sessions, std::vector<std::string> launched = {}) {
    stage_of(quiet.hub).agent_sessions().with(
        [&](auto& heard) { heard.insert(heard.end(), sessions.begin(), sessions.end()); });
    stage_of(quiet.hub).launched().with(
        [&](auto& heard) { heard.insert(heard.end(), launched.begin(), launched.end()); });
  }
  void pass() { view->periodic().refresh_terminals(); }
  const std::optional<model::node::AgentSession>& session(uint64_t id) const {
    return view->document().find_node(model::NodeId{id})->agent_session;
  }
};

using model::node::AgentSession;
using model::node::IdSource;
namespace preset = model::node::preset;

TEST(CanvasLaunchRecords, AReportedSessionReplacesTheNodesOnceKeepingTheIdBeforeIt) {
  auto claude = agent_node(2, "Claude", preset::ClaudeCode{});
  claude.agent_account_id = "work";
  claude.agent_session = AgentSession{
      .id = "A", .account_id = "personal", .id_source = IdSource::Assigned, .launched = true, .pick = true};
  LaunchRig rig({claude, terminal_node(3, "Plain", 1200)});

  // Told twice in one pass, by a terminal without an agent, and for
  // another canvas's node of the same number.
  rig.hear({{"S:main:2", "X"}, {"S:main:2", "X"}, {"S:main:3", "Y"}, {"S:other:2", "Z"}});
  rig.pass();
  const AgentSession reported{.id = "X",
                              .account_id = "work",
                              .id_source = IdSource::Reported,
                              .previous_id = "A",
                              .launched = true,
                              .pick = false};
  EXPECT_EQ(rig.session(2), reported);
  EXPECT_EQ(rig.session(3), std::nullopt);

  // Told again later: nothing changes; a new id keeps the one it replaces.
  const auto before = rig.view->document();
  rig.hear({{"S:main:2", "X"}});
  rig.pass();
  EXPECT_EQ(rig.view->document(), before);
  rig.hear({{"S:main:+2", "W"}});
  rig.pass();
  EXPECT_EQ(rig.session(2)->id, "W");
  EXPECT_EQ(rig.session(2)->previous_id, "X");
  EXPECT_TRUE(rig.audited.empty()) << "a reported session is no launch";
}

TEST(CanvasLaunchRecords, AConfirmedLaunchIsAuditedByItsRulesAndMarksTheSessionStarted) {
  auto reviewer = agent_node(2, "Reviewer", preset::ClaudeCode{});
  reviewer.agent_role = "Reviewer";
  reviewer.agent_account_id = "work";
  reviewer.agent_launch = {.skip_permissions = true, .read_only = true};
  auto quick = agent_node(3, "Quick", preset::Codex{});
  quick.agent_role = "Reviewer";  // the built-in role holds no rules of its own
  quick.agent_launch.skip_permissions = true;
  quick.agent_session = AgentSession{.id = "s1",
                                     .account_id = "old",
                                     .id_source = IdSource::Reported,
                                     .previous_id = "s0",
                                     .launched = true,
                                     .pick = true};
  auto custom = agent_node(5, "Tool", preset::Custom{"tool", {}});
  LaunchRig rig(
      {reviewer, quick, agent_node(4, "Shell", preset::Shell{}), custom, agent_node(6, "Gone", preset::Grok{})});

  // Node 6 goes after its launch was told and before the view takes it.
  rig.hear({}, {"S:main:2", "S:main:3", "S:main:4", "S:main:5", "S:main:6", "S:main:9", "S:other:2"});
  rig.view->apply({cmd::DeleteNodes{{model::NodeId{6}}}});
  rig.pass();

  const std::vector<std::string> expected = {
      audit::Action::agent_launched("Reviewer", "claude_code", false, true).to_json(),
      audit::Action::agent_launched("Quick", "codex", true, false).to_json(),
      audit::Action::agent_launched("Tool", "custom", false, false).to_json(),
  };
  EXPECT_EQ(rig.audited, expected);
  const AgentSession first_start{
      .id = std::nullopt, .account_id = "work", .id_source = IdSource::Assigned, .launched = true, .pick = false};
  EXPECT_EQ(rig.session(2), first_start);
  AgentSession picked = *quick.agent_session;
  picked.pick = false;
  EXPECT_EQ(rig.session(3), picked) << "the id, account and source stay";
  EXPECT_EQ(rig.session(4), std::nullopt) << "no manifest is named shell";
  EXPECT_EQ(rig.session(5), std::nullopt) << "no manifest is named custom";

  // A second confirmation audits again and leaves a started session alone.
  const auto before = rig.view->document();
  rig.hear({}, {"S:main:2"});
  rig.pass();
  EXPECT_EQ(rig.audited.size(), 4u);
  EXPECT_EQ(rig.view->document(), before);
}

// ---- the agent programs of a remote canvas's machine

std::vector<std::string> known_programs() {
  std::vector<std::string> names;
  for (const auto& [preset, program] : crew::launch::agent_programs(crew::manifests::built_in())) names.push_back(program);
  return names;
}

// A canvas on a hub whose jobs the test answers, with the view's clock in
// the test's hands.
struct ProbeRig {
  TempDir temp;
  QuietHub quiet = QuietHub::make();
  std::shared_ptr<CanvasView> view;
  Clock::time_point now = Clock::now();
  int redraws = 0;

  explicit ProbeRig(bool remote) {
    auto entry = entry_of();
    if (remote) entry.remote_host = "build-box";
    view = CanvasView::create(OpenedDocument{fresh_document(entry, "Home"), temp / "S.json", false}, entry,
                              ViewDeps{.hub = quiet.hub, .redraw = [this] { ++redraws; }});
    connected(true);
    view->periodic().tick(now);  // the first heartbeat is due half a second on
  }
  void connected(bool up) {
    stage_of(quiet.hub).state().with([&](machines::terminal_hub::HubState& state) {
      state = up ? machines::terminal_hub::HubState{machines::terminal_hub::hub_state::Connected{}}
                 : machines::terminal_hub::HubState{machines::terminal_hub::hub_state::Starting{}};
    });
  }
  void reconnect() { stage_of(quiet.hub).generation().fetch_add(1); }
  // Time passes by `later`, the view ticks, and the programs jobs it sent
  // are given.
  std::vector<hub_job::Programs> tick(Clock::duration later = kHeartbeat) {
    now += later;
    view->periodic().tick(now);
    std::vector<hub_job::Programs> asked;
    for (auto& job : quiet.drain()) {
      if (auto* programs = std::get_if<hub_job::Programs>(&job)) asked.push_back(std::move(*programs));
    }
    return asked;
  }
};

using Found = std::optional<std::set<std::string>>;

TEST(CanvasPrograms, ARemoteCanvasAsksItsHubOncePerConnectionAndALocalOneNever) {
  ProbeRig local(false);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(local.tick().empty());
  local.view->agents().programs().request_programs_recheck();
  local.reconnect();
  EXPECT_TRUE(local.tick().empty());
  EXPECT_EQ(local.view->agents().programs().installed_programs(), std::nullopt);

  ProbeRig rig(true);
  auto asked = rig.tick();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].names, known_programs());
  EXPECT_FALSE(asked[0].names.empty());
  EXPECT_EQ(rig.view->agents().programs().installed_programs(), std::nullopt) << "not before the answer";
  ASSERT_TRUE(asked[0].reply.send(std::vector<std::string>{"claude", "codex", "claude"}));
  const int redraws = rig.redraws;
  EXPECT_TRUE(rig.tick().empty());
  EXPECT_EQ(rig.view->agents().programs().installed_programs(), (Found{{"claude", "codex"}}));
  EXPECT_FALSE(rig.view->agents().programs().programs_probe_failed());
  EXPECT_GT(rig.redraws, redraws);
  EXPECT_TRUE(rig.tick().empty()) << "one probe per connection";

  // While the hub is away nothing is asked; its next connection is.
  rig.connected(false);
  rig.reconnect();
  EXPECT_TRUE(rig.tick().empty());
  rig.connected(true);
  asked = rig.tick();
  ASSERT_EQ(asked.size(), 1u);
  ASSERT_TRUE(asked[0].reply.send(std::vector<std::string>{"codex"}));
  EXPECT_TRUE(rig.tick().empty());
  EXPECT_EQ(rig.view->agents().programs().installed_programs(), (Found{{"codex"}}));
}

TEST(CanvasPrograms, ARecheckDuringAProbeWaitsForItsAnswer) {
  ProbeRig rig(true);
  auto first = rig.tick();
  ASSERT_EQ(first.size(), 1u);
  rig.view->agents().programs().request_programs_recheck();
  rig.reconnect();
  EXPECT_TRUE(rig.tick().empty()) << "one question at a time";
  EXPECT_TRUE(rig.tick().empty());

  // The answer is taken, then the recheck asks again.
  ASSERT_TRUE(
      first[0].reply.send(std::unexpected(std::string("protocol error: this korvaled does not look for programs"))));
  auto second = rig.tick();
  EXPECT_EQ(rig.view->agents().programs().installed_programs(), (Found{std::set<std::string>{}}));
  EXPECT_TRUE(rig.view->agents().programs().programs_probe_failed());
  ASSERT_EQ(second.size(), 1u);
  ASSERT_TRUE(second[0].reply.send(std::vector<std::string>{"gemini"}));
  EXPECT_TRUE(rig.tick().empty()) << "the recheck was used up";
  EXPECT_EQ(rig.view->agents().programs().installed_programs(), (Found{{"gemini"}}));
  EXPECT_FALSE(rig.view->agents().programs().programs_probe_failed());
}

TEST(CanvasPrograms, AHostThatNeverAnswersLeavesNoProgramsAfterThirtySeconds) {
  ProbeRig rig(true);
  auto unanswered = rig.tick();  // held, never answered
  ASSERT_EQ(unanswered.size(), 1u);
  EXPECT_TRUE(rig.tick(agents::programs::kProgramsLimit - 1s).empty());
  EXPECT_EQ(rig.view->agents().programs().installed_programs(), std::nullopt);
  EXPECT_FALSE(rig.view->agents().programs().programs_probe_failed());
  EXPECT_TRUE(rig.tick(1s).empty()) << "a failed probe is not retried on the same connection";
  EXPECT_EQ(rig.view->agents().programs().installed_programs(), (Found{std::set<std::string>{}}));
  EXPECT_TRUE(rig.view->agents().programs().programs_probe_failed());
  EXPECT_TRUE(rig.tick().empty());

  // A question the hub dropped unanswered ends the probe at once.
  rig.view->agents().programs().request_programs_recheck();
  auto dropped = rig.tick();
  ASSERT_EQ(dropped.size(), 1u);
  dropped.clear();
  rig.view->agents().programs().request_programs_recheck();
  EXPECT_EQ(rig.tick().size(), 1u) << "nothing is left in flight";
  EXPECT_TRUE(rig.view->agents().programs().programs_probe_failed());
}

TEST(CanvasPrograms, TheMachinesAnswerOverTheWireBecomesTheInstalledSet) {
  using korvale_desktop::testing::is;
  testing::ScriptedHost host({"agent_programs"});
  host.on([](const host_wire::FrameBody& request) -> std::optional<host_wire::FrameBody> {
    const auto* find = std::get_if<host_wire::body::FindPrograms>(&request);
    if (!find || find->programs.empty()) return std::nullopt;
    return host_wire::body::ProgramsFound{{find->programs.front()}};
  });
  testing::HubOnHost hub;
  hub.connect(host);
  TempDir temp;
  auto entry = entry_of();
  entry.remote_host = "build-box";
  auto view = CanvasView::create(OpenedDocument{fresh_document(entry, "Home"), temp / "S.json", false}, entry,
                                 ViewDeps{.hub = hub.hub()});
  ASSERT_TRUE(wait_until(
      [&] { return view->periodic().tick(Clock::now()), view->agents().programs().installed_programs().has_value(); },
      30s));
  EXPECT_EQ(view->agents().programs().installed_programs(), (Found{{known_programs().front()}}));
  EXPECT_FALSE(view->agents().programs().programs_probe_failed());
  ASSERT_EQ(host.count(is<host_wire::body::FindPrograms>), 1u);

  // A machine whose service cannot look: an empty set, marked failed.
  testing::ScriptedHost older({});
  host.close();
  hub.connect(older);
  ASSERT_TRUE(wait_until(
      [&] { return view->periodic().tick(Clock::now()), view->agents().programs().programs_probe_failed(); }, 30s));
  EXPECT_EQ(view->agents().programs().installed_programs(), (Found{std::set<std::string>{}}));
  EXPECT_EQ(host.count(is<host_wire::body::FindPrograms>), 1u);
}

// ---- attention notices

struct AttentionRig {
  TempDir temp;
  QuietHub quiet = QuietHub::make();
  std::shared_ptr<CanvasView> view;
  std::vector<Notice> told;
  std::vector<Cue> cues;

  AttentionRig() {
    auto opened = load_canvas(store::StateRoot{temp.path()}, entry_of(), "Home");
    EXPECT_TRUE(opened);
    view = CanvasView::create(std::move(*opened), entry_of(),
                              ViewDeps{.hub = quiet.hub,
                                       .notify = [this](const Notice& n) { told.push_back(n); },
                                       .cue = [this](Cue c) { cues.push_back(c); }});
  }
  NodeId add(std::string title, float x) {
    view->apply({cmd::AddNode{std::move(title), {x, 0, 480, 440}, model::NodeKind::Terminal}});
    return *view->controller().selection.begin();
  }
  void status(NodeId id, host_wire::attention::State state, uint64_t since) {
    stage_of(quiet.hub).hear(
        {view->peer_id(id), host_wire::attention::event::StatusChanged{{state, {}, {}, 0, since}}});
  }
  void bell(NodeId id) { stage_of(quiet.hub).hear({view->peer_id(id), host_wire::attention::event::Bell{}}); }
  // One pass: what it told and the cues it asked for.
  std::pair<std::vector<Notice>, std::vector<Cue>> pass() {
    told.clear();
    cues.clear();
    view->periodic().refresh_terminals();
    return {told, cues};
  }
};

TEST(CanvasAttention, HiddenTerminalsTellEachNewStateOnceWithOneCue) {
  using host_wire::attention::State;
  AttentionRig rig;
  const NodeId shown = rig.add("Shown", 0);
  const NodeId away = rig.add("Away", 5000);
  const NodeId far = rig.add("Far", 7000);
  using Told = std::pair<std::vector<Notice>, std::vector<Cue>>;
  const Told nothing{};

  // The first status seen raises nothing, hidden or not.
  for (const NodeId id : {shown, away, far}) rig.status(id, State::Running, 1);
  EXPECT_EQ(rig.pass(), nothing);

  // A change in view says nothing, and is remembered as seen.
  rig.status(shown, State::NeedsApproval, 2);
  EXPECT_EQ(rig.pass(), nothing);
  rig.view->controller().camera.x = 3000;  // now out of view, without a further change
  EXPECT_EQ(rig.pass(), nothing);
  rig.view->controller().camera.x = 0;

  // Off screen: told, with the strongest cue of the pass.
  rig.status(away, State::NeedsInput, 2);
  EXPECT_EQ(rig.pass(), (Told{{{"Away", "The session is waiting for input."}}, {Cue::NeedsYou}}));
  // Back to exactly what it was before, and again: nothing; a new start
  // time is a new change.
  for (auto [state, since] : {std::pair{State::Running, 1}, {State::NeedsInput, 2}, {State::Running, 1}}) {
    rig.status(away, state, since);
    EXPECT_EQ(rig.pass(), nothing) << static_cast<int>(state);
  }
  rig.status(away, State::NeedsInput, 3);
  EXPECT_EQ(rig.pass().first.size(), 1u);

  // Two hidden changes in one pass: two notices, one sound, the stronger.
  rig.status(away, State::Failed, 4);
  rig.status(far, State::TurnDone, 4);
  EXPECT_EQ(rig.pass(),
            (Told{{{"Away", "The process failed."}, {"Far", "The agent finished its turn."}}, {Cue::Problem}}));
  // A bell is told once while it stays pending; the focused terminal's
  // bell is cleared before it could be told.
  rig.bell(far);
  EXPECT_EQ(rig.pass(), (Told{{{"Far", "The terminal bell rang."}}, {Cue::NeedsYou}}));
  EXPECT_EQ(rig.pass(), nothing);
  rig.view->agents().set_focused_terminal(away);
  rig.bell(away);
  EXPECT_EQ(rig.pass(), nothing);
  EXPECT_FALSE(rig.quiet.hub.bell_pending(rig.view->peer_id(away)));

  // An inactive window hides every terminal.
  rig.view->set_window_active(false);
  rig.status(shown, State::Exited, 5);
  EXPECT_EQ(rig.pass(), (Told{{{"Shown", "The process completed successfully."}}, {Cue::Done}}));
}

TEST(CanvasNotices, LostInputIsShownUntilInputGetsThroughAndOtherNoticesStay) {
  AttentionRig rig;
  const auto hub = stage_of(rig.quiet.hub);
  const std::string lost = machines::terminal_hub::input_failure_text(host_client::ClientError::closed());
  hub.fail_input(1, lost);
  rig.pass();
  EXPECT_EQ(rig.view->notice().text(), lost);
  rig.pass();
  EXPECT_EQ(rig.view->notice().text(), lost) << "it stands while no input got through";
  hub.input_delivered();
  rig.pass();
  EXPECT_EQ(rig.view->notice().text(), std::nullopt);

  // Told and taken back between two passes: never shown.
  hub.fail_input(1, lost);
  hub.input_delivered();
  rig.pass();
  EXPECT_EQ(rig.view->notice().text(), std::nullopt);

  // A notice that replaced it is not taken down with it.
  hub.fail_input(1, lost);
  rig.pass();
  rig.view->notice().show("Could not save main: disk full");
  hub.input_delivered();
  rig.pass();
  EXPECT_EQ(rig.view->notice().text(), "Could not save main: disk full");
}

// ---- on the real service

struct RealHost {
  TempDir temp;
  host_client::testing::LocalServiceFixture fixture{temp / "data"};

  std::vector<host_wire::terminal::TerminalInfo> host_list() {
    auto watcher = host_client::launcher::ensure_with(fixture.data_dir(), kProgram, "desk-watch", true,
                                                      host_client::launcher::kLimits);
    if (!watcher) return {};
    auto listed = watcher->client->terminal(host_wire::terminal::op::List{});
    if (!listed) return {};
    return std::get<host_wire::terminal::result::Terminals>(*listed).terminals;
  }
  bool runs(const std::string& peer) {
    for (const auto& t : host_list()) {
      if (t.peer_id == peer && t.status.running()) return true;
    }
    return false;
  }
  // What the host says of the terminal's foreground.
  std::optional<bool> foreground_job(const std::string& peer) {
    auto watcher = host_client::launcher::ensure_with(fixture.data_dir(), kProgram, "desk-watch", true,
                                                      host_client::launcher::kLimits);
    if (!watcher) return std::nullopt;
    for (const auto& t : host_list()) {
      if (t.peer_id != peer) continue;
      auto answer = watcher->client->terminal(host_wire::terminal::op::Status{t.terminal_id});
      if (!answer) return std::nullopt;
      return std::get<host_wire::terminal::result::Status>(*answer).foreground_job;
    }
    return std::nullopt;
  }
};

std::shared_ptr<CanvasView> empty_view(RealHost& host, const TerminalHub& hub) {
  auto opened = load_canvas(store::StateRoot{host.temp / "state"}, entry_of(), "Home");
  EXPECT_TRUE(opened);
  return CanvasView::create(std::move(*opened), entry_of(), ViewDeps{.hub = hub});
}

model::NodeId add_terminal(CanvasView& view, std::string title, float x) {
  view.apply({cmd::AddNode{std::move(title), {x, 0, 480, 440}, model::NodeKind::Terminal}});
  return *view.controller().selection.begin();
}

TEST(CanvasTerminals, ATerminalNodeRunsOnTheHostUntilItIsDeletedAndWiresReachTheBridge) {
  RealHost host;
  testing::StartedHub hub(host.fixture.data_dir(), "desk-a", machines::terminal_hub::HubConfig{.daemon_path = kProgram});
  ASSERT_TRUE(wait_until([&] { return hub->state().connected(); }, 60s));
  auto view = empty_view(host, hub.hub);

  const auto first = add_terminal(*view, "One", 0);
  const auto second = add_terminal(*view, "Two", 600);
  const std::string peer = fmt::format("S:main:{}", first.value);
  EXPECT_EQ(view->peer_id(first), peer);
  ASSERT_TRUE(wait_until([&] { return host.runs(peer); }, 60s));
  ASSERT_TRUE(wait_until([&] { return view->agents().running(first) && view->agents().running(second); }, 60s));

  // Wiring them: the host's bridge takes a topology with the edge.
  view->apply({cmd::Connect{first, second}});
  auto accepted = [&] {
    return stage_of(hub.hub).topologies().with([&](auto& topologies) {
      auto it = topologies.find(host_wire::bridge::LayerKey{"S", "main", "base"});
      if (it == topologies.end() || it->second.push != machines::terminal_hub::RecordedTopology::Push::Accepted)
        return false;
      const auto& edges = it->second.topology.edges;
      if (edges.size() != 1) return false;
      const std::set<uint64_t> ends{edges[0].a, edges[0].b};
      return ends == std::set<uint64_t>{first.value, second.value};
    });
  };
  ASSERT_TRUE(wait_until(accepted, 60s));

  // A second reconciliation with nothing changed asks nothing of the hub.
  view->agents().sync_terminals();

  // The painter measured a wider cell: the running terminal takes the grid
  // it draws.
  auto columns_of = [&](NodeId id) {
    auto shared = view->agents().terminal(id);
    return shared ? (*shared)->lock()->columns : std::uint16_t{0};
  };
  const auto& node = *std::find_if(view->document().nodes.begin(), view->document().nodes.end(),
                                   [&](const auto& n) { return n.id == first; });
  // Once its kept output is replayed, the model takes a new size at once.
  ASSERT_TRUE(wait_until(
      [&] {
        auto shared = view->agents().terminal(first);
        return shared && !(*shared)->lock()->replaying;
      },
      60s));
  const auto before = columns_of(first);
  view->agents().set_cell_width(10);
  EXPECT_EQ(columns_of(first), grid_of(node.width, node.height, 10).columns);
  EXPECT_LT(columns_of(first), before);

  view->apply({cmd::DeleteNodes{{first}}});
  EXPECT_FALSE(view->agents().terminal(first));
  ASSERT_TRUE(wait_until([&] { return !host.runs(peer); }, 60s));
  EXPECT_TRUE(host.runs(fmt::format("S:main:{}", second.value)));
}

TEST(CanvasTerminals, DeletingARunningTerminalAsksFirstAndItsUndoSaysTheProgramIsNotBack) {
  RealHost host;
  testing::StartedHub hub(host.fixture.data_dir(), "desk-a", machines::terminal_hub::HubConfig{.daemon_path = kProgram});
  ASSERT_TRUE(wait_until([&] { return hub->state().connected(); }, 60s));
  auto view = empty_view(host, hub.hub);
  const auto busy = add_terminal(*view, "Busy", 0);
  const auto idle = add_terminal(*view, "Idle", 600);
  ASSERT_TRUE(wait_until([&] { return view->agents().running(busy) && view->agents().running(idle); }, 60s));
  ASSERT_TRUE(wait_until([&] { return host.foreground_job(view->peer_id(idle)) == false; }, 60s));
  view->agents().send_input(busy, "sleep 1000\n");
  ASSERT_TRUE(wait_until([&] { return host.foreground_job(view->peer_id(busy)) == true; }, 60s));
  auto exists = [&](NodeId id) { return view->document().find_node(id) != nullptr; };

  // A running shell at its prompt asks too, at once; so do both together.
  view->controller().select_only(idle);
  view->pending().request_delete();
  ASSERT_TRUE(view->pending().question());
  EXPECT_EQ(view->pending().question()->title, "Delete 1 running terminal?");
  view->controller().selection = {idle, busy};
  view->pending().request_delete();
  ASSERT_TRUE(view->pending().question());
  EXPECT_EQ(view->pending().question()->title, "Delete 2 running terminals?");
  view->pending().resolve(false);
  EXPECT_TRUE(exists(idle));
  EXPECT_TRUE(exists(busy));

  // One running a job asks; keeping it changes nothing.
  view->controller().select_only(busy);
  view->pending().request_delete();
  ASSERT_TRUE(view->pending().question());
  EXPECT_EQ(view->pending().question()->title, "Delete 1 running terminal?");
  EXPECT_EQ(view->pending().question()->detail, "Their processes will be stopped. This cannot be undone.");
  EXPECT_EQ(view->pending().question()->accept_label, "Delete");
  view->pending().resolve(false);
  EXPECT_FALSE(view->pending().question());
  EXPECT_TRUE(exists(busy));
  EXPECT_EQ(host.foreground_job(view->peer_id(busy)), true);

  // Accepting deletes it and ends its terminal; the undo brings the node
  // back with a new shell and says so.
  view->pending().request_delete();
  ASSERT_TRUE(view->pending().question());
  view->pending().resolve(true);
  EXPECT_FALSE(exists(busy));
  ASSERT_TRUE(wait_until([&] { return !host.runs(view->peer_id(busy)); }, 60s));
  const auto said =
      view->apply(view->controller().action(view->document(), app_core::canvas::controller::action::Undo{}));
  EXPECT_TRUE(exists(busy));
  ASSERT_TRUE(view->notice().text());
  EXPECT_EQ(*view->notice().text(),
            "Busy is back with a new shell: the program that ran in it was stopped and is not brought back.");
  EXPECT_EQ(said, view->notice().text()) << "the surface shows what the pass said";
  EXPECT_TRUE(wait_until([&] { return host.foreground_job(view->peer_id(busy)) == false; }, 60s));
}

TEST(CanvasTerminals, AStartDroppedWhileTheHubWasAwayIsMadeAfterItConnects) {
  RealHost host;
  // The hub's worker starts late; meanwhile its jobs are dropped, as a
  // worker between connections drops them.
  auto [hub, jobs] = TerminalHub::inner(host.fixture.data_dir(), "desk-a", {});
  auto view = empty_view(host, hub);
  const auto node = add_terminal(*view, "Late", 0);
  sys::RecvStatus status{};
  int dropped = 0;
  while (auto job = jobs.recv_for(0ms, &status)) dropped += std::holds_alternative<hub_job::Create>(*job) ? 1 : 0;
  EXPECT_EQ(dropped, 1);
  view->periodic().refresh_terminals();  // not connected: nothing is asked again yet

  auto ended = std::make_shared<sys::Channel<int>>();
  stage_of(hub).worker_ended() = ended;
  std::thread worker([jobs = std::move(jobs), sender = *stage_of(hub).jobs().copy(), hub, ended,
                      root = host.fixture.data_dir()]() mutable {
    machines::terminal_hub::run_hub_with(std::move(jobs), std::move(sender), root, "desk-a", hub,
                               machines::terminal_hub::HubConfig{.daemon_path = kProgram});
    ended->close();
  });
  ASSERT_TRUE(wait_until([&] { return hub.state().connected(); }, 60s));
  view->periodic().refresh_terminals();
  const std::string peer = view->peer_id(node);
  EXPECT_TRUE(wait_until([&] { return host.runs(peer); }, 60s));
  EXPECT_TRUE(wait_until([&] { return view->agents().running(node); }, 60s));
  hub.stop();
  worker.join();
}

// A layer whose bridge the host cannot start runs its terminals without the
// korvale tool or the agents' hooks: the canvas says so, once for each
// reason, though every sync asks again.
TEST(CanvasNotices, ALayerWhoseBridgeCannotStartIsTheCanvasNoticeOnce) {
  RealHost host;
  testing::StartedHub hub(host.fixture.data_dir(), "desk-a", machines::terminal_hub::HubConfig{.daemon_path = kProgram});
  ASSERT_TRUE(wait_until([&] { return hub->state().connected(); }, 60s));
  // Something else serves the layer's bridge socket already.
  const auto info = host_client::endpoint::RuntimeFiles{host.fixture.run_dir()}.read_endpoint();
  ASSERT_TRUE(info);
  const auto sockets = host_client::endpoint::socket_folder(*info);
  ASSERT_TRUE(sockets);
  auto squatter = sys::unix_listen((*sockets / bridge_net::endpoint_name("S", "main", "base")).string(), 0600);
  ASSERT_TRUE(squatter) << squatter.error().text();

  auto view = empty_view(host, hub.hub);
  const host_wire::bridge::LayerKey layer{"S", "main", "base"};
  auto failed = [&] {
    return stage_of(hub.hub).topologies().with([&](auto& topologies) {
      auto it = topologies.find(layer);
      return it != topologies.end() && it->second.push == machines::terminal_hub::RecordedTopology::Push::Failed;
    });
  };
  view->relaying().sync_bridge();
  ASSERT_TRUE(wait_until(failed, 30s));
  view->periodic().refresh_terminals();
  EXPECT_EQ(view->notice().text(),
            "The agents' bridge of this canvas didn't start (bridge endpoint is already served by another process): "
            "korvale and the agents' hooks do nothing in its terminals until it does");

  view->notice().clear();
  for (int again = 0; again < 2; ++again) {
    view->relaying().sync_bridge();
    ASSERT_TRUE(wait_until(failed, 30s));
  }
  view->periodic().refresh_terminals();
  EXPECT_EQ(view->notice().text(), std::nullopt) << "the same refusal was told again";

  // Once the socket is free the next sync starts the bridge.
  squatter->reset();
  ::unlink((*sockets / bridge_net::endpoint_name("S", "main", "base")).c_str());
  view->relaying().sync_bridge();
  EXPECT_TRUE(wait_until(
      [&] {
        return stage_of(hub.hub).topologies().with([&](auto& topologies) {
          auto it = topologies.find(layer);
          return it != topologies.end() && it->second.push == machines::terminal_hub::RecordedTopology::Push::Accepted;
        });
      },
      30s));
}

}  // namespace
}  // namespace korvale_desktop::canvas
