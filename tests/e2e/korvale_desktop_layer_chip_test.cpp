// A canvas opened on its active task layer, under Xvfb: the manifest names
// a real worktree of the project, and the desktop shows that layer's own
// canvas document, starts its terminal node's shell in the worktree with
// the layer's variables, and draws the layer chip with its menu; and a
// start back on the canvas, layer and camera the user left; and a service
// restart that starts a layer's agents again while Base is shown.
#include <fstream>
#include <map>

#include <fmt/chrono.h>

// Before the fixture, whose X headers define None.
#include "app_core/registry/registry_ops.h"
#include "layers/git.h"
#include "layers/layers.h"

#include "desktop_canvas.h"

namespace {

using namespace desktop_e2e;

// The processes whose environment holds the pair.
std::vector<pid_t> processes_with(const std::string& pair) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "environ", std::ios::binary);
    const std::string env((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t at = 0; at < env.size();) {
      const size_t end = std::min(env.find('\0', at), env.size());
      if (env.compare(at, end - at, pair) == 0) found.push_back(std::stoi(name));
      at = end + 1;
    }
  }
  return found;
}

std::string environ_of(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/environ", pid), std::ios::binary);
  std::string env((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ranges::replace(env, '\0', '\n');
  return env;
}

class DesktopLayer : public DesktopCanvas {
 protected:
  // The home, where the first canvas's project lies, made a repository
  // with one commit; after a first run has made the registry and its
  // canvas, a layer made and switched to with the real library while the
  // desktop is closed.
  void make_layer(std::optional<layers::manifest::LayerRecord>& out) {
    test_support::write_file(home() / "README", "hello\n");
    const layers::git::Git git(home());
    ASSERT_TRUE(git.run({"init", "-q", "-b", "main"}));
    ASSERT_TRUE(git.run({"add", "README"}));
    ASSERT_TRUE(git.run({"-c", "user.name=Tester", "-c", "user.email=t@example.invalid", "commit", "-q", "-m", "one"}));
    ASSERT_NO_FATAL_FAILURE(start_desktop());
    stop_desktop();
    auto made = layers().create("Fix login", layers::BranchChoice::managed());
    ASSERT_TRUE(made) << made.error().text();
    ASSERT_TRUE(layers().switch_to(made->id)) << "switch";
    out = std::move(*made);
  }
  layers::Layers layers() const {
    return layers::Layers(state(), entry_.storage_id, entry_.storage_canvas_id, entry_.project_root);
  }
  // The layer of that name as the manifest has it now.
  std::optional<layers::manifest::LayerRecord> layer_named(std::string_view name) const {
    auto manifest = layers().manifest();
    if (!manifest) return std::nullopt;
    for (const auto& layer : manifest->layers) {
      if (layer.display_name == name) return layer;
    }
    return std::nullopt;
  }
  std::string active_layer() const {
    auto manifest = layers().manifest();
    return manifest ? manifest->active_layer_id : std::string();
  }
  // Runs the palette's command of that title on the canvas.
  void choose(std::string_view title) {
    const ScreenPoint empty = area_point(700, 420);
    x_->click(empty.x, empty.y);  // the canvas takes the keyboard
    x_->key(XK_k, {XK_Control_L});
    settled();
    x_->type(std::string(title));
    settled();
    x_->key(XK_Return);
  }
};

TEST_F(DesktopLayer, TheActiveLayersDocumentOpensAndItsShellRunsInItsWorktree) {
  std::optional<layers::manifest::LayerRecord> made;
  ASSERT_NO_FATAL_FAILURE(make_layer(made));
  const std::string checkout = made->working_directory;

  // The layer's own document: one terminal node, titled so that the base's
  // (empty) document could never be mistaken for it.
  auto doc = model::WorkspaceDocument::make(model::workspace::WorkspaceIdentity{entry_.storage_id, "Home", checkout},
                                            std::nullopt);
  model::StoredNode shell;
  shell.id = NodeId{1};
  shell.kind = model::NodeKind::Terminal;
  shell.title = "Layer shell";
  shell.x = 360;
  shell.y = 120;
  shell.width = 480;
  shell.height = 300;
  doc.nodes = {shell};
  doc.next_node_id = 2;
  const fs::path layer_doc = layers().layer_state_dir(made->id) / "canvas.json";
  test_support::write_file(layer_doc, json::write(doc));

  ASSERT_NO_FATAL_FAILURE(start_desktop());
  // Its shell runs in the worktree with the layer's variables.
  std::vector<pid_t> shells;
  ASSERT_TRUE(
      test_support::wait_until([&] { return !(shells = processes_with("KORVALE_LAYER=" + made->id)).empty(); }, 90s))
      << "no process of the layer";
  std::error_code ec;
  EXPECT_EQ(fs::read_symlink(fmt::format("/proc/{}/cwd", shells[0]), ec), fs::path(checkout));
  const std::string env = environ_of(shells[0]);
  EXPECT_NE(env.find("KORVALE_LAYER_NAME=Fix login\n"), std::string::npos) << env;
  EXPECT_NE(env.find("KORVALE_LAYER_BRANCH=" + made->source_branch_name.value_or("korvale/fix-login-")),
            std::string::npos)
      << env;
  EXPECT_NE(env.find("KORVALE_FILES=" + checkout + "/.korvale/files\n"), std::string::npos) << env;
  // On the host it is the layer's terminal: its peer id carries the layer.
  const std::string peer = entry_.storage_id + ":" + entry_.storage_canvas_id + "@" + made->id + ":1";
  EXPECT_TRUE(test_support::wait_until([&] { return host_runs(peer); }, 60s)) << peer;

  // The chip in the canvas's top-left corner names the layer; a click opens
  // its menu below it.
  const e2e::Shot before = settled();
  before.save(fs::temp_directory_path() / "korvale_desktop_layer_chip.ppm");
  const ScreenPoint chip = area_point(60, 26);
  x_->click(chip.x, chip.y);
  const e2e::Shot menu = settled();
  menu.save(fs::temp_directory_path() / "korvale_desktop_layer_menu.ppm");
  auto box = changed(before, menu);
  ASSERT_TRUE(box.has_value()) << "the menu did not open";
  EXPECT_GT(box->height(), 200);  // eleven rows with the layer's actions
  // Under the chip at the canvas's top-left corner (the chip itself shows
  // its hover; the shell's cursor may change on the right meanwhile).
  const ScreenPoint corner = in_window(area_point(0, 0));
  EXPECT_LT(box->left, corner.x + 40);
  EXPECT_GE(box->top, corner.y);

  // The layer's document is the one the desktop keeps writing.
  stop_desktop();
  auto kept = read_document(layer_doc);
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->nodes.size(), 1u);
  EXPECT_EQ(kept->nodes[0].title, "Layer shell");
}

// An agent that worked in the layer's checkout counts in the usage panel
// under the project and the layer's name, not under the checkout's folder
// name: the panel, opened from its chip, says so (its log line), and the
// shot taken then is kept for a look.
TEST_F(DesktopLayer, TheUsagePanelNamesALayersWorkByProjectAndLayer) {
  extra_env_ = {"KORVALE_LOG=debug", "KORVALE_NO_USAGE=", "KORVALE_USAGE_HOME=" + home().string(),
                "CLAUDE_CONFIG_DIR=", "KORVALE_USAGE_SCAN_MS=100"};
  std::optional<layers::manifest::LayerRecord> made;
  ASSERT_NO_FATAL_FAILURE(make_layer(made));
  const std::string checkout = made->working_directory;
  const std::string folder = fs::path(checkout).filename().string();
  ASSERT_EQ(folder, "fix-login") << "a layer's checkout is named after the layer";
  // One Claude Code call in the layer's checkout, one in the project's.
  const auto at = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  auto call = [&](int n, const std::string& cwd, int tokens) {
    return fmt::format(R"({{"type":"assistant","sessionId":"s-{}","requestId":"req_{}","uuid":"u-{}",)"
                       R"("timestamp":"{:%Y-%m-%dT%H:%M:%S}Z","cwd":"{}","version":"2.1.0",)"
                       R"("message":{{"id":"msg_{}","model":"claude-opus-5","stop_reason":"end_turn",)"
                       R"("usage":{{"input_tokens":{},"output_tokens":0}}}}}})"
                       "\n",
                       n, n, n, at, cwd, n, tokens);
  };
  test_support::write_file(home() / ".claude" / "projects" / "-layer" / "s-1.jsonl", call(1, checkout, 3000));
  test_support::write_file(home() / ".claude" / "projects" / "-base" / "s-2.jsonl", call(2, home().string(), 1000));

  ASSERT_NO_FATAL_FAILURE(start_desktop());
  const e2e::Shot before = settled();
  const float area_height = static_cast<float>(before.height) - wb::kTitleBarHeight - wb::kStatusBarHeight;
  const ScreenPoint chip = area_point(40, area_height - 16 - 14);
  x_->click(chip.x, chip.y);
  const std::string named = "Projects, last 24 hours: home \u00b7 Fix login=3.0k, home=1.0k";
  EXPECT_TRUE(test_support::wait_until([&] { return logged(named); }, 90s)) << "the panel never read: " << named;
  EXPECT_FALSE(logged("Projects, last 24 hours: " + folder)) << "the checkout's folder was shown as a project";
  settled().save(fs::temp_directory_path() / "korvale_desktop_usage_layers.ppm");
}

// Agents on an endpoint account, one in the layer and one in the base,
// count under that account whichever of the two is shown, and this
// computer's sign-in, which made no call, gets no row and no five-hour
// window: the panel, opened from its chip, says so (its log line).
TEST_F(DesktopLayer, EveryAgentsUsageCountsUnderItsOwnAccountInALayerToo) {
  extra_env_ = {"KORVALE_LOG=debug", "KORVALE_NO_USAGE=", "KORVALE_USAGE_HOME=" + home().string(),
                "CLAUDE_CONFIG_DIR=", "KORVALE_USAGE_SCAN_MS=100"};
  std::optional<layers::manifest::LayerRecord> made;
  ASSERT_NO_FATAL_FAILURE(make_layer(made));
  test_support::write_file(state() / "agent-accounts.json",
                           R"({"schema_version": 1, "accounts": [{"id": "claude-code-1", "preset": "claude_code",)"
                           R"( "label": "Stand-in model", "credential": {"type": "endpoint",)"
                           R"( "base_url": "http://127.0.0.1:9"}}]})");
  // An agent of each document on the account, kept from starting (a draft):
  // its session is what its node remembers.
  auto agent = [](std::uint64_t id, std::string title, std::string session) {
    model::StoredNode n;
    n.id = NodeId{id};
    n.kind = model::NodeKind::Terminal;
    n.title = std::move(title);
    n.x = 360.f * static_cast<float>(id);
    n.y = 120;
    n.width = 320;
    n.height = 240;
    n.draft = true;
    n.agent_preset = model::node::preset::ClaudeCode{};
    n.agent_account_id = "claude-code-1";
    n.agent_session =
        model::node::AgentSession{.id = std::move(session), .account_id = "claude-code-1", .launched = true};
    return n;
  };
  auto base = model::WorkspaceDocument::make(
      model::workspace::WorkspaceIdentity{entry_.storage_id, "Home", home().string()}, std::nullopt);
  base.nodes = {agent(1, "Builder", "s-base")};
  base.next_node_id = 2;
  test_support::write_file(canvas_file_, json::write(base));
  auto layer = base;
  layer.workspace.project_root = made->working_directory;
  layer.nodes = {agent(1, "Builder", "s-unused"), agent(2, "Reviewer", "s-layer")};
  layer.next_node_id = 3;
  test_support::write_file(layers().layer_state_dir(made->id) / "canvas.json", json::write(layer));
  const auto at = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  auto call = [&](const std::string& session, const std::string& cwd, int tokens) {
    return fmt::format(R"({{"type":"assistant","sessionId":"{}","requestId":"req_{}","uuid":"u-{}",)"
                       R"("timestamp":"{:%Y-%m-%dT%H:%M:%S}Z","cwd":"{}","version":"2.1.0",)"
                       R"("message":{{"id":"msg_{}","model":"claude-opus-5","stop_reason":"end_turn",)"
                       R"("usage":{{"input_tokens":{},"output_tokens":0}}}}}})"
                       "\n",
                       session, session, session, at, cwd, session, tokens);
  };
  test_support::write_file(home() / ".claude" / "projects" / "-layer" / "s-layer.jsonl",
                           call("s-layer", made->working_directory, 3000));
  test_support::write_file(home() / ".claude" / "projects" / "-base" / "s-base.jsonl",
                           call("s-base", home().string(), 1000));

  const std::string counted = "Accounts, last 24 hours: Stand-in model=4.0k";
  for (const std::string& shown : {made->id, std::string("base")}) {
    SCOPED_TRACE("shown: " + shown);
    ASSERT_TRUE(layers().switch_to(shown));
    std::error_code ec;
    fs::remove_all(state() / "logs", ec);
    ASSERT_NO_FATAL_FAILURE(start_desktop());
    const e2e::Shot before = settled();
    const float area_height = static_cast<float>(before.height) - wb::kTitleBarHeight - wb::kStatusBarHeight;
    const ScreenPoint chip = area_point(40, area_height - 16 - 14);
    x_->click(chip.x, chip.y);
    EXPECT_TRUE(test_support::wait_until([&] { return logged(counted); }, 90s)) << "the panel never read: " << counted;
    EXPECT_FALSE(logged("This computer's sign-in")) << "a call counted as the computer's own sign-in";
    EXPECT_FALSE(logged("5 h window")) << "a five-hour window for a sign-in that made no call";
    settled().save(fs::temp_directory_path() / fmt::format("korvale_desktop_usage_accounts_{}.ppm", shown));
    stop_desktop();
  }
}

// The palette's layer commands: "Switch to layer: Base" takes the canvas
// back to its base, and from there "New layer from this one" opens the
// new-layer form.
TEST_F(DesktopLayer, ThePalettesLayerCommandsSwitchLayersAndOpenTheNewLayerForm) {
  std::optional<layers::manifest::LayerRecord> made;
  ASSERT_NO_FATAL_FAILURE(make_layer(made));
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  const ScreenPoint empty = area_point(700, 420);
  choose("Switch to layer: Base");
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        auto manifest = layers().manifest();
        return manifest && manifest->active_layer_id == "base";
      },
      60s))
      << "the canvas stayed on its layer";

  const e2e::Shot base = settled(2s);
  x_->click(empty.x, empty.y);
  choose("New layer from this one");
  const e2e::Shot form = settled();
  const auto box = changed(base, form);
  ASSERT_TRUE(box) << "no form was drawn";
  EXPECT_GT(box->width(), 200);
  EXPECT_GT(box->height(), 100);
  // Escape in its name field closes it again.
  x_->key(XK_Escape);
  EXPECT_TRUE(test_support::wait_until([&] { return !changed(base, settled()); }, 60s)) << "the form stayed";
}

// Every quick layer action and the creation of a layer, each from the
// palette of the running desktop, as the manifest and the worktrees show.
TEST_F(DesktopLayer, ThePalettesLayerActionsRemoveArchiveRestoreSwitchAndCreateLayers) {
  std::optional<layers::manifest::LayerRecord> made;
  ASSERT_NO_FATAL_FAILURE(make_layer(made));
  // A layer whose creation failed: the project's own branch is checked out
  // already, so no worktree can take it.
  ASSERT_FALSE(layers().create("Broken", layers::BranchChoice::existing("main")));
  ASSERT_TRUE(layer_named("Broken"));
  ASSERT_EQ(layer_named("Broken")->lifecycle, layers::manifest::LayerLifecycle::Failed);
  using layers::manifest::LayerLifecycle;
  const auto lifecycle_of = [&](std::string_view name) {
    auto layer = layer_named(name);
    return layer ? std::optional(layer->lifecycle) : std::nullopt;
  };
  ASSERT_NO_FATAL_FAILURE(start_desktop());

  choose("Remove failed layer: Broken");
  EXPECT_TRUE(test_support::wait_until([&] { return !layer_named("Broken"); }, 60s)) << "the failed layer stayed";
  EXPECT_EQ(active_layer(), made->id);

  choose("Archive layer: Fix login");
  EXPECT_TRUE(test_support::wait_until(
      [&] { return lifecycle_of("Fix login") == LayerLifecycle::Archived && active_layer() == "base"; }, 60s))
      << "the layer was not archived";

  choose("Restore layer: Fix login");
  ASSERT_TRUE(test_support::wait_until([&] { return lifecycle_of("Fix login") == LayerLifecycle::Available; }, 60s))
      << "the layer was not restored";
  EXPECT_TRUE(fs::is_directory(layer_named("Fix login")->working_directory)) << "its worktree is not back";

  choose("Switch to layer: Fix login");
  EXPECT_TRUE(test_support::wait_until([&] { return active_layer() == made->id; }, 60s)) << "not switched";

  // The new-layer form takes the name typed and makes the layer the shown one,
  // with a worktree of its own.
  choose("New layer from this one");
  settled();
  x_->type("Second");
  x_->key(XK_Return);
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        auto second = layer_named("Second");
        return second && second->lifecycle == LayerLifecycle::Available && active_layer() == second->id;
      },
      120s))
      << "the new layer was not made and shown";
  EXPECT_TRUE(fs::is_directory(fs::path(layer_named("Second")->working_directory) / ".git") ||
              fs::is_regular_file(fs::path(layer_named("Second")->working_directory) / ".git"));
  EXPECT_EQ(lifecycle_of("Fix login"), LayerLifecycle::Available);
  stop_desktop();
}

// The terminal service restarted from Settings while Base is shown: the
// agents of a layer not shown start again on the new service at once, not
// when the layer is next shown, each resuming its own session, and the
// canvas stays on Base; shown afterwards, the layer takes them over as they
// run. The shots after the restart are kept for a look.
TEST_F(DesktopLayer, ARestartOfTheServiceStartsAHiddenLayersAgentsAgainWithTheirSessions) {
  const fs::path bin = dir_.path() / "bin";
  const fs::path record = dir_.path() / "record";
  fs::create_directories(bin);
  fs::create_directories(record);
  // Claude Code's stand-in, which keeps each start's arguments under the
  // peer that started it.
  test_support::write_file(bin / "claude", fmt::format(R"sh(#!/bin/sh
if [ "$1" = "--version" ]; then echo "2.1.70 (Claude Code)"; exit 0; fi
echo start >> "{0}/$KORVALE_PEER_ID.starts"
for a in "$@"; do printf '%s\0' "$a"; done > "{0}/$KORVALE_PEER_ID.tmp" && mv "{0}/$KORVALE_PEER_ID.tmp" "{0}/$KORVALE_PEER_ID.args"
echo "claude is running"
exec sleep 600
)sh",
                                                       record.string()));
  fs::permissions(bin / "claude", fs::perms::owner_all);
  extra_env_ = {"PATH=" + bin.string() + ":/usr/bin:/bin", "KORVALE_NO_SKILLS=1"};

  std::optional<layers::manifest::LayerRecord> made;
  ASSERT_NO_FATAL_FAILURE(make_layer(made));
  auto doc = model::WorkspaceDocument::make(
      model::workspace::WorkspaceIdentity{entry_.storage_id, "Home", made->working_directory}, std::nullopt);
  for (const std::uint64_t id : {1u, 2u}) {
    model::StoredNode agent;
    agent.id = NodeId{id};
    agent.kind = model::NodeKind::Terminal;
    agent.title = id == 1 ? "A" : "B";
    agent.x = 60 + 520.f * static_cast<float>(id - 1);
    agent.y = 120;
    agent.width = 480;
    agent.height = 300;
    agent.agent_preset = model::node::preset::ClaudeCode{};
    doc.nodes.push_back(agent);
  }
  doc.next_node_id = 3;
  const fs::path layer_doc = layers().layer_state_dir(made->id) / "canvas.json";
  test_support::write_file(layer_doc, json::write(doc));
  const auto layer_peer = [&](std::uint64_t id) {
    return fmt::format("{}:{}@{}:{}", entry_.storage_id, entry_.storage_canvas_id, made->id, id);
  };
  const auto args_of = [&](std::uint64_t id) {
    return split_nul(test_support::read_text(record / fmt::format("terminal-{}.args", id)));
  };
  const auto starts_of = [&](std::uint64_t id) {
    const std::string text = test_support::read_text(record / fmt::format("terminal-{}.starts", id));
    return static_cast<size_t>(std::ranges::count(text, '\n'));
  };
  // The session each agent's node keeps once its start is confirmed.
  const auto session_of = [&](std::uint64_t id) -> std::optional<std::string> {
    auto kept = read_document(layer_doc);
    const auto* node = kept ? kept->find_node(NodeId{id}) : nullptr;
    if (!node || !node->agent_session || !node->agent_session->launched) return std::nullopt;
    return node->agent_session->id;
  };

  // Both agents start in the layer shown, each with a session of its own.
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  std::map<std::uint64_t, std::string> sessions;
  for (const std::uint64_t id : {1u, 2u}) {
    ASSERT_TRUE(test_support::wait_until([&] { return !args_of(id).empty() && host_runs(layer_peer(id)); }, 120s))
        << layer_peer(id) << " did not start";
    EXPECT_EQ(starts_of(id), 1u);
    ASSERT_TRUE(test_support::wait_until([&] { return session_of(id).has_value(); }, 60s))
        << "no session kept for " << layer_peer(id);
    sessions[id] = *session_of(id);
    EXPECT_EQ(after(args_of(id), "--session-id"), sessions[id]);
    // The user talked to it: its program wrote the session down.
    test_support::write_file(home() / ".claude" / "projects" / "-layer" / (sessions[id] + ".jsonl"), "{}\n");
    // The next start's arguments, written after its count, are its own.
    fs::remove(record / fmt::format("terminal-{}.args", id));
  }
  EXPECT_NE(sessions[1], sessions[2]);

  // Base is shown; the layer's agents run on unseen.
  choose("Switch to layer: Base");
  ASSERT_TRUE(test_support::wait_until([&] { return active_layer() == "base"; }, 60s))
      << "the canvas stayed on its layer";
  settled();
  const auto service = [&]() -> std::optional<std::uint32_t> {
    auto info = host_client::endpoint::RuntimeFiles{state() / "run"}.read_endpoint();
    return info ? std::optional(info->pid) : std::nullopt;
  };
  const auto old_pid = service();
  ASSERT_TRUE(old_pid);

  // Settings, Restart… beside the terminal service, and the question's
  // "End and restart".
  const ScreenPoint empty = area_point(700, 420);
  x_->click(empty.x, empty.y);
  x_->key(XK_comma, {XK_Control_L});
  settled();
  // The question's scrim darkens the sheet's.
  const uint32_t corner = empty_corner();
  x_->key(XK_Tab);
  x_->key(XK_space);
  ASSERT_TRUE(test_support::wait_until([&] { return asking(corner); }, 60s)) << "no restart question";
  settled().save(fs::temp_directory_path() / "korvale_desktop_layer_restart_question.ppm");
  x_->key(XK_Return);

  ASSERT_TRUE(test_support::wait_until(
      [&] {
        const auto pid = service();
        return pid && *pid != *old_pid;
      },
      120s))
      << "no new service";
  host_.reset();
  ASSERT_TRUE(connect_host()) << "no connection to the new service";
  for (const std::uint64_t id : {1u, 2u}) {
    EXPECT_TRUE(test_support::wait_until([&] { return !args_of(id).empty() && host_runs(layer_peer(id)); }, 120s))
        << layer_peer(id) << " did not start again on the new service";
    // Its own conversation goes on.
    EXPECT_EQ(starts_of(id), 2u) << layer_peer(id);
    EXPECT_EQ(after(args_of(id), "--resume"), sessions[id]) << layer_peer(id);
    EXPECT_FALSE(after(args_of(id), "--session-id")) << layer_peer(id);
  }
  EXPECT_EQ(active_layer(), "base") << "the layer was shown to start its agents";
  x_->key(XK_Escape);  // the settings sheet; the keys go back to the canvas
  settled().save(fs::temp_directory_path() / "korvale_desktop_layer_restart.ppm");

  // Shown now, the layer takes its agents over as they run.
  x_->key(XK_k, {XK_Control_L});
  settled();
  x_->type("Switch to layer: Fix login");
  settled();
  x_->key(XK_Return);
  ASSERT_TRUE(test_support::wait_until([&] { return active_layer() == made->id; }, 60s)) << "the layer was not shown";
  settled().save(fs::temp_directory_path() / "korvale_desktop_layer_restart_shown.ppm");
  EXPECT_FALSE(test_support::wait_until([&] { return starts_of(1) > 2 || starts_of(2) > 2; }, 3s))
      << "an agent started again as its layer was shown";
  for (const std::uint64_t id : {1u, 2u}) EXPECT_TRUE(host_runs(layer_peer(id))) << layer_peer(id);
}

// A start brings the user back where they left: the canvas they chose in
// the sidebar (not the first workspace's), on the layer they switched to,
// at the zoom they left it at.
TEST_F(DesktopCanvas, AStartReopensTheCanvasLayerAndCameraTheUserLeft) {
  const fs::path project = home() / "api";
  test_support::write_file(project / "README", "hello\n");
  const layers::git::Git git(project);
  ASSERT_TRUE(git.run({"init", "-q", "-b", "main"}));
  ASSERT_TRUE(git.run({"add", "README"}));
  ASSERT_TRUE(git.run({"-c", "user.name=Tester", "-c", "user.email=t@example.invalid", "commit", "-q", "-m", "one"}));
  // A first run makes Home; a second project and a layer of its canvas are
  // added while the desktop is closed.
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  stop_desktop();
  auto registry = model::registry::RegistryFile::load(state()).document;
  auto api = app_core::registry_ops::create_workspace(registry, "Api", project.string());
  ASSERT_TRUE(api);
  test_support::write_file(state() / model::registry::kFileName, model::registry::encode_file(registry));
  const layers::Layers api_layers(state(), *api, "main", project.string());
  auto made = api_layers.create("Fix login", layers::BranchChoice::managed());
  ASSERT_TRUE(made) << made.error().text();
  const fs::path layer_doc = api_layers.layer_state_dir(made->id) / "canvas.json";
  const auto zoom_of = [](const fs::path& file) {
    auto doc = read_document(file);
    return doc ? doc->viewport.zoom : 0.0f;
  };

  // Api's canvas chosen in the sidebar (under the 44-pixel header: Home,
  // its canvas, Api, then Api's canvas, rows 28 high and 2 apart), its
  // layer chosen in the palette, and the view zoomed in twice.
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  const auto [wx, wy] = x_->origin(window_);
  x_->click(wx + 100, wy + static_cast<int>(wb::kTitleBarHeight) + 44 + 3 * (28 + 2) + 14);
  settled();
  const ScreenPoint empty = area_point(700, 420);
  x_->click(empty.x, empty.y);  // the canvas takes the keyboard
  x_->key(XK_k, {XK_Control_L});
  settled();
  x_->type("Switch to layer: Fix login");
  settled();
  x_->key(XK_Return);
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        auto manifest = api_layers.manifest();
        return manifest && manifest->active_layer_id == made->id;
      },
      60s))
      << "Api's canvas did not switch to its layer";
  settled();
  x_->click(empty.x, empty.y);
  x_->key(XK_equal, {XK_Control_L});
  x_->key(XK_equal, {XK_Control_L});
  float left_at = 0;
  ASSERT_TRUE(test_support::wait_until([&] { return (left_at = zoom_of(layer_doc)) > 1.15f; }, 60s))
      << "the layer's canvas did not keep the zoom: " << zoom_of(layer_doc);
  stop_desktop();
  const float home_zoom = zoom_of(canvas_file_);

  // Started again, one more step in lands in the layer's document, on top of
  // the zoom it was left at; Home's canvas is not the one shown.
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  settled().save(fs::temp_directory_path() / "korvale_desktop_start_where_left.ppm");
  x_->click(empty.x, empty.y);
  x_->key(XK_equal, {XK_Control_L});
  EXPECT_TRUE(test_support::wait_until([&] { return zoom_of(layer_doc) > left_at + 0.05f; }, 60s))
      << "the start did not show the layer's canvas at its zoom: " << zoom_of(layer_doc) << " after " << left_at;
  settled();
  EXPECT_EQ(zoom_of(canvas_file_), home_zoom) << "the start showed Home's canvas";
  stop_desktop();
}

}  // namespace
