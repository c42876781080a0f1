// A desktop under Xvfb whose canvas reaches another machine: a test sshd
// on loopback stands in for it, and the desktop installs its own korvaled
// in the sshd's home. What the tests of canvases that span machines share:
// the far korvaled's connections and terminals, the canvas's host copy
// there, and canvases kept there or kept here with the machine attached.
#pragma once

#include "app_core/remote_sync/remote_sync.h"
#include "desktop_canvas.h"

#include "host_client/testing/plain_git.h"
#include "host_client/testing/ssh_server.h"

namespace desktop_e2e {

using host_client::testing::SshServer;

// git in `dir`, with no configuration of this machine's user.
inline std::string git(const fs::path& dir, std::vector<std::string> args) {
  auto out = host_client::testing::plain_git(dir, std::move(args));
  EXPECT_TRUE(out) << (out ? std::string() : out.error());
  return out ? *out : "";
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

  // A sidebar of one workspace, `workspace_id`, whose only canvas "main"
  // is of `project` (on `remote_host` when one is named).
  void write_sidebar(const std::string& workspace_id, const fs::path& project,
                     std::optional<std::string> remote_host = std::nullopt) {
    model::registry::VirtualCanvas entry;
    entry.id = "main";
    entry.name = "main";
    entry.project_root = project.string();
    entry.storage_id = workspace_id;
    entry.storage_canvas_id = "main";
    entry.remote_host = std::move(remote_host);
    model::registry::WorkspaceGroupDocument registry;
    model::registry::VirtualWorkspace workspace;
    workspace.id = workspace_id;
    workspace.name = "Home";
    workspace.expanded = true;
    workspace.canvases.push_back(entry);
    registry.virtual_workspaces.push_back(workspace);
    fs::create_directories(state());
    test_support::write_file(state() / "workspace-groups.json", json::write(registry));
  }

  // The sidebar's only canvas, kept on the sshd's machine, with one
  // terminal that starts as soon as the canvas opens, and with `agent` a
  // Claude Code node beside it.
  void keep_canvas_on(const SshServer& sshd, bool agent = false) {
    const fs::path project = sshd.remote_home() / "project";
    fs::create_directories(project);
    const std::string host(SshServer::kHost);
    write_sidebar("far", project, host);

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

  // ---- the machines panel, last at the sidebar's foot

  // The buttons at the sidebar's foot, lowest first, each as the window
  // row of its middle: where the pointer's hover lights the ground of a
  // full-width button (text lines between them light nothing).
  std::vector<int> foot_buttons() {
    const auto [wx, wy] = x_->origin(window_);
    const e2e::Shot base = settled();
    const int bottom = area_bottom(base);
    std::vector<int> middles;
    std::optional<int> lit_below;  // the lowest lit row of the button the scan is in
    int last_lit = 0;
    for (int y = bottom - 9; y > bottom - 560 && y > 0; y -= 3) {
      x_->move(wx + 150, wy + y);
      if (!input_handled()) break;
      const e2e::Shot now = x_->shot(window_);
      // A button's ground fills the run before its label evenly; a line of
      // text that changed meanwhile does not.
      bool even = true;
      for (int x = 16; x <= 22; ++x) even = even && now.at(x, y) == now.at(15, y);
      if (even && now.at(15, y) != base.at(15, y)) {
        if (!lit_below) lit_below = y;
        last_lit = y;
      } else if (lit_below) {
        middles.push_back((*lit_below + last_lit) / 2);
        lit_below.reset();
      }
    }
    x_->move(wx + static_cast<int>(wb::kSidebarWidth) + 400, wy + 300);
    return middles;
  }
  void press_row(int row) {
    const auto [wx, wy] = x_->origin(window_);
    x_->click(wx + 150, wy + row);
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

    write_sidebar("here", project);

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

}  // namespace desktop_e2e
