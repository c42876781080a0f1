// A canvas kept on another machine, end to end: the registry names the
// test sshd's host, the desktop (with the ssh wrapper first on its PATH)
// installs its own verified korvaled in the far home, connects through it,
// the machines panel says the machine is attached, and the canvas's
// terminal runs on the far korvaled.
#include "desktop_canvas.h"

#include "host_client/testing/ssh_server.h"

namespace desktop_e2e {
namespace {

using host_client::testing::SshServer;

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

  // Whether the far korvaled lists the terminal.
  bool far_runs(const fs::path& home, const std::string& peer_id) {
    auto run = far_run(home);
    if (!run) return false;
    const auto info = host_client::endpoint::RuntimeFiles{*run}.read_endpoint();
    auto socket = info ? host_client::endpoint::socket_path(*info) : std::nullopt;
    if (!socket) return false;
    const std::string token = test_support::read_text(*run / "korvaled.token");
    if (token.empty()) return false;
    auto client = WireClient::connect(*socket);
    if (!client || !(*client)->handshake()) return false;
    auto admitted = (*client)->attach("desktop-e2e-far-watcher", token, hw::Access::ReadOnly);
    if (!admitted || !std::holds_alternative<hw::admission::Admitted>(*admitted)) return false;
    auto listed = (*client)->terminal(hw::terminal::op::List{});
    if (!listed || !std::holds_alternative<hw::terminal::result::Terminals>(*listed)) return false;
    for (const auto& t : std::get<hw::terminal::result::Terminals>(*listed).terminals) {
      if (t.peer_id == peer_id && t.status.running()) return true;
    }
    return false;
  }
};

TEST_F(DesktopRemote, ACanvasOnAnSshMachineAttachesAndRunsItsTerminalThere) {
  SshServer sshd;
  const fs::path project = sshd.remote_home() / "project";
  fs::create_directories(project);
  const std::string host(SshServer::kHost);

  // The sidebar's only canvas lives on the sshd's machine.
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

  // With one terminal that starts as soon as the canvas opens.
  auto document = model::WorkspaceDocument::make({"far", "Home", project.string()},
                                                 model::RemoteBinding::for_address(host, "far", project.string()));
  model::StoredNode shell;
  shell.id = NodeId{1};
  shell.kind = model::NodeKind::Terminal;
  shell.title = "far shell";
  shell.x = 40;
  shell.y = 40;
  shell.width = 640;
  shell.height = 400;
  document.nodes.push_back(shell);
  const auto file = store::StateRoot{state()}.workspace_document("far", "main");
  ASSERT_TRUE(file);
  fs::create_directories(file->parent_path());
  test_support::write_file(*file, json::write(document));

  extra_env_.push_back("PATH=" + sshd.path_with_wrapper());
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

}  // namespace
}  // namespace desktop_e2e
