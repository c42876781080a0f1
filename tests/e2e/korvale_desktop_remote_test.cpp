// A canvas kept on another machine, end to end: the registry names the
// test sshd's host, the desktop (with the ssh wrapper first on its PATH)
// installs its own verified korvaled in the far home, connects through it,
// the machines panel says the machine is attached, and the canvas's
// terminal runs on the far korvaled. The far korvaled keeps the canvas's
// host copy: what another desktop saves there is taken here (an agent
// there runs on through it), a change on both sides asks, and the link
// banner stands while the machine is away. A canvas kept here with the
// machine attached exchanges git branches with the machine's checkout, and
// a remote project named by its host alone is browsed and added.
#include "app_core/remote_sync/remote_sync.h"
#include "desktop_canvas.h"

#include "host_client/testing/ssh_server.h"

namespace desktop_e2e {
namespace {

using host_client::testing::SshServer;

// git in `dir`, with no configuration of this machine's user.
std::string git(const fs::path& dir, std::vector<std::string> args) {
  sys::Command command;
  command.program = "git";
  command.args = {"-C", dir.string()};
  command.args.insert(command.args.end(), args.begin(), args.end());
  command.env = {{"GIT_CONFIG_NOSYSTEM", "1"}, {"GIT_CONFIG_GLOBAL", "/dev/null"},
                 {"GIT_AUTHOR_NAME", "t"},     {"GIT_AUTHOR_EMAIL", "t@example.com"},
                 {"GIT_COMMITTER_NAME", "t"},  {"GIT_COMMITTER_EMAIL", "t@example.com"}};
  command.timeout = 30s;
  auto out = sys::run(command);
  EXPECT_TRUE(out && out->status.success()) << (out ? out->stderr_data : out.error().text());
  return out ? out->stdout_data : "";
}

class DesktopRemote : public DesktopCanvas {
 protected:
  // The far korvaled's run folder, once it runs: somewhere under the far home.
  std::optional<fs::path> far_run(const fs::path& home) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(home, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) return std::nullopt;
      if (it->path().filename() == "korvaled.json") return it->path().parent_path();
    }
    return std::nullopt;
  }

  // A connection to the far korvaled under the desktop's own id (so that
  // neither turns the other read-only), or read-only under a watcher's.
  std::unique_ptr<WireClient> far_client(const fs::path& home, bool as_desktop) {
    auto run = far_run(home);
    if (!run) return nullptr;
    const auto info = host_client::endpoint::RuntimeFiles{*run}.read_endpoint();
    auto socket = info ? host_client::endpoint::socket_path(*info) : std::nullopt;
    if (!socket) return nullptr;
    const std::string token = test_support::read_text(*run / "korvaled.token");
    if (token.empty()) return nullptr;
    auto client = WireClient::connect(*socket);
    if (!client || !(*client)->handshake()) return nullptr;
    std::string id = "desktop-e2e-far-watcher";
    if (as_desktop) {
      id = test_support::read_text(state() / "desktop-id");
      id = id.substr(0, id.find_last_not_of("\n ") + 1);
    }
    auto admitted =
        (*client)->attach(id, token, as_desktop ? hw::Access::Writable : hw::Access::ReadOnly);
    if (!admitted || !std::holds_alternative<hw::admission::Admitted>(*admitted)) return nullptr;
    return std::move(*client);
  }

  // The far korvaled's id of the terminal while it runs there.
  std::optional<std::uint64_t> far_terminal(const fs::path& home, const std::string& peer_id) {
    auto client = far_client(home, false);
    if (!client) return std::nullopt;
    auto listed = client->terminal(hw::terminal::op::List{});
    if (!listed || !std::holds_alternative<hw::terminal::result::Terminals>(*listed)) return std::nullopt;
    for (const auto& t : std::get<hw::terminal::result::Terminals>(*listed).terminals) {
      if (t.peer_id == peer_id && t.status.running()) return t.terminal_id;
    }
    return std::nullopt;
  }
  bool far_runs(const fs::path& home, const std::string& peer_id) { return far_terminal(home, peer_id).has_value(); }

  // The canvas's copy on the far korvaled: its revision and node titles.
  struct HostCopy {
    std::uint64_t revision = 0;
    std::optional<model::WorkspaceDocument> document;
  };
  static std::string host_id(std::string_view canvas = "far:main") { return app_core::remote_sync::host_id(canvas); }
  HostCopy host_copy(const fs::path& home, const std::string& id = host_id()) {
    auto client = far_client(home, true);
    if (!client) return {};
    auto reply = client->call(hw::body::WorkspaceLoad{{id}});
    const auto* loaded = reply ? std::get_if<hw::body::WorkspaceLoaded>(&*reply) : nullptr;
    if (!loaded) return {};
    HostCopy copy{loaded->payload.revision, std::nullopt};
    if (loaded->payload.document) {
      if (auto doc = model::workspace::from_text(loaded->payload.document->text)) copy.document = std::move(*doc);
    }
    return copy;
  }
  static std::vector<std::string> titles_of(const model::WorkspaceDocument& doc) {
    std::vector<std::string> out;
    for (const auto& node : doc.nodes) out.push_back(node.title);
    return out;
  }
  std::vector<std::string> titles_here() {
    auto doc = document();
    return doc ? titles_of(*doc) : std::vector<std::string>{};
  }

  // Another desktop saves the far copy with one note more.
  void far_adds(const fs::path& home, const std::string& title) {
    HostCopy copy = host_copy(home);
    ASSERT_TRUE(copy.document) << "the far korvaled holds no copy of the canvas";
    model::StoredNode note;
    note.id = copy.document->allocate_node_id();
    note.kind = model::NodeKind::MarkdownNote;
    note.title = title;
    note.x = 720;
    note.y = 40 + 60 * static_cast<float>(copy.document->nodes.size());
    note.width = 200;
    note.height = 50;
    copy.document->nodes.push_back(std::move(note));
    auto client = far_client(home, true);
    ASSERT_TRUE(client);
    auto saved = client->call(
        hw::body::WorkspaceSave{{host_id(), hw::JsonValue{json::write(*copy.document)}, copy.revision}});
    ASSERT_TRUE(saved && std::holds_alternative<hw::body::WorkspaceSaved>(*saved));
    ASSERT_TRUE(
        std::holds_alternative<hw::workspace::outcome::Saved>(std::get<hw::body::WorkspaceSaved>(*saved).payload));
  }

  // The canvas's sync file holds the host's revision, also after a pause
  // in which a later change would have gone out: a desktop that quits
  // before it took a push's answer rightly asks next time.
  void wait_in_step(const fs::path& home) {
    auto in_step = [&] {
      const fs::path file = canvas_file_.parent_path() / (canvas_file_.stem().string() + ".sync");
      auto synced = app_core::remote_sync::decode_synced(test_support::read_text(file));
      return synced && synced->revision == host_copy(home).revision;
    };
    ASSERT_TRUE(test_support::wait_until(in_step, 60s)) << "the desktop did not record the agreement";
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(test_support::wait_until(in_step, 60s)) << "the desktop did not record the agreement";
  }

  // A note added here through the command palette.
  void add_note_here(size_t nodes_after) {
    const ScreenPoint empty = area_point(660, 520);
    x_->click(empty.x, empty.y);
    x_->key(XK_Escape);
    (void)settled();
    x_->key(XK_k, {XK_Control_L});
    x_->type("New note");
    (void)settled();
    x_->key(XK_Return);
    ASSERT_TRUE(test_support::wait_until([&] { return titles_here().size() == nodes_after; }, 60s))
        << "the note did not reach the canvas file";
  }

  // How often the desktop's logs hold the text.
  size_t times_logged(std::string_view text) {
    size_t count = 0;
    for (const auto& name : test_support::names_in(state() / "logs")) {
      const std::string log = test_support::read_text(state() / "logs" / name);
      for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    }
    return count;
  }

  // The band below the canvas area's top edge where a banner stands.
  size_t banner_pixels(const e2e::Shot& before, const e2e::Shot& now) {
    const ScreenPoint top = in_window(area_point(0, 0));
    const int x0 = top.x + 40;
    const int x1 = std::min(before.width, now.width) - 40;
    size_t differ = 0;
    for (int y = top.y + 10; y < top.y + 52; ++y) {
      for (int x = x0; x < x1; ++x) differ += before.at(x, y) != now.at(x, y) ? 1 : 0;
    }
    return differ;
  }

  // The far machine's stand-in Claude Code: on the PATH of the far login
  // shell, and counting its starts in the far home.
  static fs::path far_agent_record(const SshServer& sshd) { return sshd.remote_home() / "record"; }
  static void put_far_agent(const SshServer& sshd) {
    const fs::path bin = sshd.remote_home() / "bin";
    fs::create_directories(bin);
    fs::create_directories(far_agent_record(sshd));
    stand_in(bin, "claude", "2.1.70 (Claude Code)", far_agent_record(sshd));
    test_support::write_file(sshd.remote_home() / ".profile", "PATH=\"$HOME/bin:$PATH\"\nexport PATH\n");
  }
  static size_t far_agent_starts(const SshServer& sshd) {
    const std::string text = test_support::read_text(far_agent_record(sshd) / "claude.starts");
    return static_cast<size_t>(std::ranges::count(text, '\n'));
  }

  // The sidebar's only canvas, kept on the sshd's machine, with one
  // terminal that starts as soon as the canvas opens, and with `agent` a
  // Claude Code node beside it.
  void keep_canvas_on(const SshServer& sshd, bool agent = false) {
    const fs::path project = sshd.remote_home() / "project";
    fs::create_directories(project);
    const std::string host(SshServer::kHost);
    model::registry::VirtualCanvas entry;
    entry.id = "main";
    entry.name = "main";
    entry.project_root = project.string();
    entry.storage_id = "far";
    entry.storage_canvas_id = "main";
    entry.remote_host = host;
    model::registry::WorkspaceGroupDocument registry;
    model::registry::VirtualWorkspace workspace;
    workspace.id = "far";
    workspace.name = "Home";
    workspace.expanded = true;
    workspace.canvases.push_back(entry);
    registry.virtual_workspaces.push_back(workspace);
    fs::create_directories(state());
    test_support::write_file(state() / "workspace-groups.json", json::write(registry));

    auto document = model::WorkspaceDocument::make({"far", "Home", project.string()},
                                                   model::RemoteBinding::for_address(host, "far", project.string()));
    model::StoredNode shell;
    shell.id = NodeId{1};
    shell.kind = model::NodeKind::Terminal;
    shell.title = "far shell";
    shell.x = 40;
    shell.y = 80;
    shell.width = 560;
    shell.height = 360;
    document.nodes.push_back(shell);
    if (agent) {
      put_far_agent(sshd);
      model::StoredNode claude;
      claude.id = NodeId{2};
      claude.title = "Claude Code";
      claude.x = 40;
      claude.y = 460;
      claude.width = 560;
      claude.height = 300;
      claude.agent_preset = model::node::preset::ClaudeCode{};
      document.nodes.push_back(claude);
      document.next_node_id = 3;
    }
    const auto file = store::StateRoot{state()}.workspace_document("far", "main");
    ASSERT_TRUE(file);
    fs::create_directories(file->parent_path());
    test_support::write_file(*file, json::write(document));
    extra_env_.push_back("PATH=" + sshd.path_with_wrapper());
  }

  // A canvas kept here whose project is a git checkout, with the sshd's
  // machine attached as "far" holding a clone of it: one shell here, one
  // there. The home checkout is on a branch the clone lacks.
  void canvas_with_machine(const SshServer& sshd, const fs::path& project, const fs::path& far_project) {
    fs::create_directories(project);
    git(project, {"init", "-q", "-b", "main"});
    test_support::write_file(project / "readme", "first\n");
    git(project, {"add", "readme"});
    git(project, {"commit", "-q", "-m", "first"});
    git(sshd.remote_home(), {"clone", "-q", project.string(), far_project.string()});
    git(project, {"checkout", "-q", "-b", "work"});
    test_support::write_file(project / "readme", "second\n");
    git(project, {"commit", "-q", "-am", "second"});

    model::registry::VirtualCanvas entry;
    entry.id = "main";
    entry.name = "main";
    entry.project_root = project.string();
    entry.storage_id = "here";
    entry.storage_canvas_id = "main";
    model::registry::WorkspaceGroupDocument registry;
    model::registry::VirtualWorkspace workspace;
    workspace.id = "here";
    workspace.name = "Home";
    workspace.expanded = true;
    workspace.canvases.push_back(entry);
    registry.virtual_workspaces.push_back(workspace);
    fs::create_directories(state());
    test_support::write_file(state() / "workspace-groups.json", json::write(registry));

    auto document = model::WorkspaceDocument::make({"here", "Home", project.string()});
    model::HostBinding far;
    far.key = "far";
    far.ssh.host_alias = std::string(SshServer::kHost);
    far.project_root = far_project.string();
    document.hosts = {far};
    for (const std::uint64_t id : {1, 2}) {
      model::StoredNode shell;
      shell.id = NodeId{id};
      shell.kind = model::NodeKind::Terminal;
      shell.title = id == 1 ? "home shell" : "far shell";
      if (id == 2) shell.host = "far";
      shell.x = id == 1 ? 40 : 640;
      shell.y = 80;
      shell.width = 560;
      shell.height = 360;
      document.nodes.push_back(shell);
    }
    document.next_node_id = 3;
    const auto file = store::StateRoot{state()}.workspace_document("here", "main");
    ASSERT_TRUE(file);
    fs::create_directories(file->parent_path());
    test_support::write_file(*file, json::write(document));
    extra_env_.push_back("PATH=" + sshd.path_with_wrapper());
  }
};

TEST_F(DesktopRemote, ACanvasOnAnSshMachineAttachesAndRunsItsTerminalThere) {
  SshServer sshd;
  ASSERT_NO_FATAL_FAILURE(keep_canvas_on(sshd));
  start_desktop();
  if (HasFatalFailure()) return;

  EXPECT_TRUE(test_support::wait_until([&] { return far_runs(sshd.remote_home(), "far:main:1"); }, 180s))
      << "the far korvaled has no running far:main:1\n"
      << sshd.log();
  EXPECT_FALSE(host_runs("far:main:1")) << "the terminal runs on the far machine, not here";

  const e2e::Shot shot = settled();
  const fs::path picture = fs::temp_directory_path() / "korvale_desktop_remote.ppm";
  shot.save(picture);
  std::fprintf(stderr, "screenshot: %s\n", picture.c_str());
  stop_desktop();
}

TEST_F(DesktopRemote, TheFarHostCopyIsTakenAskedAboutAndTheLinkBannerStandsWhileTheMachineIsAway) {
  SshServer sshd;
  const fs::path far_home = sshd.remote_home();
  ASSERT_NO_FATAL_FAILURE(keep_canvas_on(sshd, true));
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  const std::string peer_id = "far:main:1";
  const std::string agent_id = "far:main:2";
  ASSERT_TRUE(test_support::wait_until([&] { return far_runs(far_home, peer_id); }, 180s)) << sshd.log();
  const auto terminal = far_terminal(far_home, peer_id);
  ASSERT_TRUE(terminal);
  // The agent runs on the far machine, its program found there.
  ASSERT_TRUE(
      test_support::wait_until([&] { return far_runs(far_home, agent_id) && far_agent_starts(sshd) == 1; }, 120s))
      << "the agent does not run there; started " << far_agent_starts(sshd) << " times\n"
      << sshd.log();
  EXPECT_FALSE(host_runs(agent_id)) << "the agent runs here, not there";
  const auto agent = far_terminal(far_home, agent_id);

  // The desktop's first pass puts the canvas on the far korvaled.
  ASSERT_TRUE(test_support::wait_until([&] { return host_copy(far_home).document.has_value(); }, 60s))
      << "the canvas did not reach its host";
  EXPECT_EQ(titles_of(*host_copy(far_home).document), (std::vector<std::string>{"far shell", "Claude Code"}));
  ASSERT_NO_FATAL_FAILURE(wait_in_step(far_home));

  // Three changes made on the host while the desktop was closed are taken
  // without a question when it comes back, and the far terminal runs on
  // through each.
  for (int pass = 1; pass <= 3; ++pass) {
    stop_desktop();
    const std::string title = fmt::format("from afar {}", pass);
    ASSERT_NO_FATAL_FAILURE(far_adds(far_home, title));
    ASSERT_NO_FATAL_FAILURE(start_desktop());
    ASSERT_TRUE(test_support::wait_until(
        [&] {
          return std::ranges::count(titles_here(), title) == 1 &&
                 times_logged("host copy adopted") == static_cast<size_t>(pass);
        },
        120s))
        << "pass " << pass << ": the host's copy was not taken";
    EXPECT_EQ(titles_here().size(), static_cast<size_t>(2 + pass));
    ASSERT_NO_FATAL_FAILURE(wait_in_step(far_home));
    EXPECT_EQ(far_terminal(far_home, peer_id), terminal) << "pass " << pass << ": the terminal was replaced";
    EXPECT_EQ(far_terminal(far_home, agent_id), agent) << "pass " << pass << ": the agent was replaced";
    EXPECT_EQ(far_agent_starts(sshd), 1u) << "pass " << pass << ": the agent was started again";
  }
  EXPECT_EQ(times_logged("canvas changed here and on its host"), 0u);
  ASSERT_EQ(document()->remote_binding->ssh.host_alias, std::string(SshServer::kHost))
      << "the canvas is still bound to its host";

  // Both sides change while it runs: the question comes; Enter takes the
  // host's copy and this one is kept beside the canvas's file.
  const uint32_t empty = empty_corner();
  ASSERT_NO_FATAL_FAILURE(far_adds(far_home, "theirs"));
  const HostCopy theirs = host_copy(far_home);
  ASSERT_TRUE(theirs.document);
  ASSERT_NO_FATAL_FAILURE(add_note_here(6));
  const auto mine = titles_here();
  ASSERT_TRUE(test_support::wait_until([&] { return asking(empty); }, 60s)) << "no question on screen";
  x_->key(XK_Return);
  ASSERT_TRUE(test_support::wait_until([&] { return titles_here() == titles_of(*theirs.document); }, 60s))
      << "the host's copy did not replace this one";
  auto kept = read_document(canvas_file_.parent_path() /
                            fmt::format("{}.this-copy-r{}.json", canvas_file_.stem().string(), theirs.revision));
  ASSERT_TRUE(kept) << "this copy was not kept aside";
  EXPECT_EQ(titles_of(*kept), mine);
  ASSERT_TRUE(test_support::wait_until([&] { return !asking(empty); }, 30s)) << "the question stays";
  EXPECT_EQ(far_terminal(far_home, peer_id), terminal);

  // The machine goes away: the link banner stands until it is back, and the
  // terminal runs there again.
  const e2e::Shot before = settled();
  sshd.pause();
  std::optional<e2e::Shot> banner;
  test_support::wait_until(
      [&] {
        e2e::Shot now = x_->shot(window_);
        if (banner_pixels(before, now) < 200) return false;
        banner = std::move(now);
        return true;
      },
      120s, 20ms);
  ASSERT_TRUE(banner) << "no link banner while the machine was away";
  if (const char* keep = std::getenv("KORVALE_E2E_SHOTS")) write_ppm(*banner, fs::path(keep) / "remote-link-banner.ppm");
  ASSERT_TRUE(sshd.resume()) << sshd.log();
  ASSERT_TRUE(test_support::wait_until([&] { return far_runs(far_home, peer_id); }, 180s))
      << "the terminal did not run there again\n"
      << sshd.log();
  EXPECT_TRUE(test_support::wait_until([&] { return banner_pixels(before, x_->shot(window_)) == 0; }, 120s))
      << "the banner stayed";
  stop_desktop();
}

TEST_F(DesktopRemote, AnAttachedMachinesCheckoutTakesTheHomeBranchAndGivesItsOwnOverSsh) {
  SshServer sshd;
  const fs::path project = home() / "project";
  const fs::path far_project = sshd.remote_home() / "project";
  ASSERT_NO_FATAL_FAILURE(canvas_with_machine(sshd, project, far_project));
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  ASSERT_TRUE(test_support::wait_until([&] { return far_runs(sshd.remote_home(), "here:main:2"); }, 180s))
      << "the far shell does not run there\n"
      << sshd.log();
  ASSERT_TRUE(test_support::wait_until([&] { return host_runs("here:main:1"); }, 120s));
  auto attached = host().terminal(hw::terminal::op::Attach{host_terminal("here:main:1")->terminal_id, std::nullopt});
  ASSERT_TRUE(attached && std::holds_alternative<hw::terminal::result::Attached>(*attached));

  // The machine's checkout is checked once it is connected; until then the
  // answer says so, so the shell asks again until a sync ran.
  const auto doc = document();
  ASSERT_TRUE(doc);
  ASSERT_NO_FATAL_FAILURE(enter(*doc, doc->nodes.front()));
  const fs::path answer = home() / "sync-answer";
  x_->type(fmt::format("until grep -q 'Git with far: synced' {0}; do korvale sync far > {0} 2>&1; sleep 1; done\n",
                       answer.string()));
  ASSERT_TRUE(test_support::wait_until(
      [&] { return test_support::read_text(answer).find("Git with far: synced") != std::string::npos; }, 180s))
      << test_support::read_text(answer) << "\n"
      << sshd.log();

  const std::string work = git(project, {"rev-parse", "work"});
  const std::string far_main = git(far_project, {"rev-parse", "main"});
  EXPECT_EQ(git(far_project, {"rev-parse", "refs/remotes/korvale-local/work"}), work)
      << "the home branch did not reach the machine";
  EXPECT_EQ(git(project, {"rev-parse", "refs/remotes/korvale-far/main"}), far_main)
      << "the machine's branch did not come here";
  EXPECT_EQ(git(far_project, {"rev-parse", "main"}), far_main) << "the machine's own branch moved";
  const std::string said = test_support::read_text(answer);
  EXPECT_NE(said.find(fmt::format("far is on main at {} (here: korvale-far/main)", far_main.substr(0, 7))),
            std::string::npos)
      << said;
  EXPECT_NE(said.find(fmt::format("the home machine is on work at {} (on far: korvale-local/work)", work.substr(0, 7))),
            std::string::npos)
      << said;

  // An agent on the machine asks too: the request comes through the
  // machine's own hub and syncs that machine, bringing its new commit here.
  test_support::write_file(far_project / "far.txt", "from afar\n");
  git(far_project, {"add", "far.txt"});
  git(far_project, {"commit", "-q", "-m", "from afar"});
  const std::string far_new = git(far_project, {"rev-parse", "main"});
  ASSERT_NO_FATAL_FAILURE(enter(*doc, doc->nodes[1]));
  const fs::path far_answer = sshd.remote_home() / "sync-answer";
  x_->type(
      fmt::format("K=$(ls -d \"$HOME\"/.korvale/bin/korvale-[0-9]* | head -1); "
                  "until grep -q 'Git with far: synced' {0}; do \"$K\" sync > {0} 2>&1; sleep 1; done\n",
                  far_answer.string()));
  ASSERT_TRUE(test_support::wait_until(
      [&] { return test_support::read_text(far_answer).find("Git with far: synced") != std::string::npos; }, 180s))
      << test_support::read_text(far_answer);
  EXPECT_EQ(git(project, {"rev-parse", "refs/remotes/korvale-far/main"}), far_new)
      << "the machine's new commit did not come here";
  stop_desktop();
}

TEST_F(DesktopRemote, ARemoteProjectNamedByItsHostIsBrowsedAddedAndKeptOnThatMachine) {
  SshServer sshd;
  const fs::path far_home = sshd.remote_home();
  extra_env_.push_back("PATH=" + sshd.path_with_wrapper());
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  const e2e::Shot shot = settled();
  const uint32_t corner = empty_corner();
  // The sidebar foot's "Remote project", above "Attach a machine".
  const auto [wx, wy] = x_->origin(window_);
  x_->click(wx + 100, wy + area_bottom(shot) - (8 + 28 + 2 + 14));
  ASSERT_TRUE(test_support::wait_until([&] { return asking(corner); }, 60s)) << "no dialog";
  x_->type(std::string(SshServer::kHost));
  x_->key(XK_Return);

  // Only the machine is named: its folders are browsed, starting at its
  // home. Enter takes the folder shown once one is listed (before that it
  // leaves the sheet open).
  auto added = [&]() -> std::optional<model::registry::VirtualWorkspace> {
    auto file = model::registry::RegistryFile::load(state());
    for (const auto& workspace : file.document.virtual_workspaces) {
      if (!workspace.canvases.empty() && workspace.canvases[0].remote_host) return workspace;
    }
    return std::nullopt;
  };
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        if (added()) return true;
        x_->key(XK_Return);
        return false;
      },
      180s, 1000ms))
      << "no remote project was added\n"
      << sshd.log();
  const auto workspace = *added();
  const auto& canvas = workspace.canvases[0];
  EXPECT_EQ(workspace.name, fmt::format("{} on {}", far_home.filename().string(), SshServer::kHost));
  EXPECT_EQ(canvas.id, "main");
  EXPECT_EQ(canvas.remote_host, std::string(SshServer::kHost));
  EXPECT_EQ(fs::path(canvas.project_root), far_home);
  EXPECT_EQ(model::registry::RegistryFile::load(state()).document.virtual_workspaces.size(), 2u);

  // The new canvas opens, and its document goes to the machine that keeps it.
  const std::string id = host_id(fmt::format("{}:{}", canvas.storage_id, canvas.storage_canvas_id));
  EXPECT_TRUE(test_support::wait_until([&] { return host_copy(far_home, id).document.has_value(); }, 180s))
      << "the canvas did not reach its machine\n"
      << sshd.log();
  ASSERT_TRUE(test_support::wait_until([&] { return !asking(corner); }, 30s)) << "the sheet stays";
  stop_desktop();
}

}  // namespace
}  // namespace desktop_e2e
