// A canvas kept on another machine, end to end: the registry names the
// test sshd's host, the desktop (with the ssh wrapper first on its PATH)
// installs its own verified korvaled in the far home, connects through it,
// the machines panel says the machine is attached, and the canvas's
// terminal runs on the far korvaled. The far korvaled keeps the canvas's
// host copy: what another desktop saves there is taken here (an agent
// there runs on through it), a change on both sides asks, and the link
// banner stands while the machine is away. A canvas kept here with the
// machine attached exchanges git branches with the machine's checkout, and
// a remote project named by its host alone is browsed and added, and one
// whose machine was never reached is removed without words of terminals.
#include "desktop_remote.h"

namespace desktop_e2e {
namespace {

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

// The machine's host key is not the one this computer saved: the desktop
// tells it in words, the new key's fingerprint and ssh's own step that
// forgets the old one included, whole, on the link banner, the machines
// panel and the canvas's node alike; never ssh's warning itself.
TEST_F(DesktopRemote, AChangedHostKeyIsToldWholeWithItsFingerprintAndStep) {
  SshServer sshd;
  ASSERT_NO_FATAL_FAILURE(keep_canvas_on(sshd));
  // This computer saved another key for the machine.
  test_support::TempDir other;
  sys::Command keygen{.program = "/usr/bin/ssh-keygen",
                      .args = {"-q", "-t", "ed25519", "-N", "", "-f", (other / "key").string()}};
  keygen.timeout = 30s;
  ASSERT_TRUE(sys::run(keygen));
  const std::string place = fmt::format("[127.0.0.1]:{}", sshd.port());
  test_support::write_file(sshd.known_hosts(), place + " " + test_support::read_text(other / "key.pub"));
  sys::Command print{.program = "/usr/bin/ssh-keygen",
                     .args = {"-lf", (sshd.client_config().parent_path() / "host_key.pub").string()}};
  print.timeout = 30s;
  const auto printed = sys::run(print);
  ASSERT_TRUE(printed && printed->status.success());
  const std::size_t at = printed->stdout_data.find("SHA256:");
  ASSERT_NE(at, std::string::npos);
  const std::string fingerprint = printed->stdout_data.substr(at, printed->stdout_data.find(' ', at) - at);
  ASSERT_NO_FATAL_FAILURE(start_desktop());

  // As the log writes it: its quotes escaped.
  const std::string step =
      fmt::format(R"(forget the old key here with ssh-keygen -f \"{}\" -R \"{}\", then try again.)",
                  sshd.known_hosts().string(), place);
  ASSERT_TRUE(test_support::wait_until([&] { return logged(step); }, 120s)) << "the link never failed on the key";
  EXPECT_TRUE(logged("should print " + fingerprint + "."));
  // The words stand where the user reads them; the picture shows them whole.
  const e2e::Shot shot = settled();
  if (const char* keep = std::getenv("KORVALE_E2E_SHOTS")) write_ppm(shot, fs::path(keep) / "remote-changed-key.ppm");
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

  // The machine's folder is swapped for an unrelated repository. The next
  // sync asks again whether the checkouts share history: nothing of home's
  // goes into it, nothing of its comes here, and sync says off at once.
  fs::rename(far_project, sshd.remote_home() / "project-before");
  fs::create_directories(far_project);
  git(far_project, {"init", "-q", "-b", "main"});
  test_support::write_file(far_project / "other.txt", "another project\n");
  git(far_project, {"add", "other.txt"});
  git(far_project, {"commit", "-q", "-m", "another project"});
  test_support::write_file(project / "later.txt", "later here\n");
  git(project, {"add", "later.txt"});
  git(project, {"commit", "-q", "-m", "later here"});
  const std::string home_refs = git(project, {"for-each-ref", "refs/remotes/"});
  ASSERT_NO_FATAL_FAILURE(enter(*doc, doc->nodes.front()));
  const fs::path off_answer = home() / "off-answer";
  x_->type(fmt::format("until grep -q 'Git sync with far is off' {0}; do korvale sync far > {0} 2>&1; sleep 1; done\n",
                       off_answer.string()));
  ASSERT_TRUE(test_support::wait_until(
      [&] { return test_support::read_text(off_answer).find("Git sync with far is off") != std::string::npos; },
      180s))
      << test_support::read_text(off_answer);
  EXPECT_NE(test_support::read_text(off_answer).find("its project is another repository"), std::string::npos)
      << test_support::read_text(off_answer);
  EXPECT_EQ(git(far_project, {"for-each-ref", "refs/remotes/"}), "") << "home's branches went into it";
  EXPECT_EQ(git(project, {"for-each-ref", "refs/remotes/"}), home_refs) << "its branches came here";
  EXPECT_TRUE(logged("git sync off: the checkouts no longer share history"));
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

// Another desktop takes over the machine this canvas is kept on: this
// desktop is told at once, with the offer to take it back; once that
// desktop hangs (its terminals print nothing), this one is told it stopped
// answering, and Take over brings the machine back.
TEST_F(DesktopRemote, ADesktopWhoseMachineAnotherTakesOverIsToldAndTakesItBack) {
  SshServer sshd;
  const fs::path far_home = sshd.remote_home();
  ASSERT_NO_FATAL_FAILURE(keep_canvas_on(sshd));
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  ASSERT_TRUE(test_support::wait_until([&] { return far_runs(far_home, "far:main:1"); }, 180s)) << sshd.log();
  ASSERT_TRUE(test_support::wait_until([&] { return logged("connected to remote korvaled"); }, 60s));
  const e2e::Shot before = settled();

  const auto run = far_run(far_home);
  ASSERT_TRUE(run);
  auto other = attach_as(*run, "desktop-e2e-elsewhere", true, hw::Access::Writable);
  ASSERT_TRUE(other) << "the other desktop could not take the machine over";
  ASSERT_TRUE(
      test_support::wait_until([&] { return logged("another desktop took the host over; this one reads only"); }, 30s));
  const auto taken = banner_shown(before);
  ASSERT_TRUE(taken) << "no banner once taken over";
  if (const char* keep = std::getenv("KORVALE_E2E_SHOTS"))
    write_ppm(taken->first, fs::path(keep) / "remote-taken-over.ppm");

  other->hold_reading(true);
  const auto silent = banner_shown(before, &taken->first);
  ASSERT_TRUE(silent) << "the banner did not say the driver stopped answering";
  EXPECT_TRUE(test_support::wait_until([&] { return logged("the desktop driving the host stopped answering"); }, 60s));

  // Take over, the banner's last button. The other desktop reads again
  // only once the press was taken: its answer would shorten the banner
  // under a press still on its way.
  press_banner_end(silent->second);
  ASSERT_TRUE(test_support::wait_until([&] { return logged("taking the host over from another desktop"); }, 30s))
      << "Take over did nothing";
  other->hold_reading(false);
  ASSERT_TRUE(other->push(
      [](const hw::FrameBody& f) {
        const auto* changed = std::get_if<hw::body::AccessChanged>(&f);
        return changed != nullptr && changed->access == hw::Access::ReadOnly;
      },
      120s))
      << "Take over did not take the machine back";
  EXPECT_TRUE(test_support::wait_until([&] { return banner_pixels(before, settled()) == 0; }, 120s))
      << "the banner stayed";
  stop_desktop();
}

// A project on a machine Korvale never reached, removed from its canvas
// row's menu: no terminal of it ever ran there, so nothing is said of
// terminals that may still run.
TEST_F(DesktopRemote, ARemoteProjectNeverReachedIsRemovedWithoutWordsOfTerminals) {
  SshServer sshd;
  ASSERT_NO_FATAL_FAILURE(keep_canvas_on(sshd));
  test_support::write_file(sshd.wrapper_dir() / "ssh",
                           "#!/bin/sh\necho 'ssh: Could not resolve hostname korvale-test-remote: Name or service not "
                           "known' >&2\nexit 255\n");
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  ASSERT_TRUE(test_support::wait_until([&] { return logged("remote korvaled not reached"); }, 120s));

  // The canvas row, under the sidebar's 44-pixel header and the project's
  // row; its menu's second entry, below "Rename", removes it.
  const auto [wx, wy] = x_->origin(window_);
  const ScreenPoint row{wx + 100, wy + static_cast<int>(wb::kTitleBarHeight) + 44 + 28 + 2 + 14};
  ASSERT_TRUE(open_menu(row)) << "no row menu";
  x_->click(row.x + 40, row.y + 4 + 28 + 2 + 14);
  const e2e::Shot asked = settled();
  if (const char* keep = std::getenv("KORVALE_E2E_SHOTS")) write_ppm(asked, fs::path(keep) / "remote-never-reached.ppm");
  x_->key(XK_Return);
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        auto file = model::registry::RegistryFile::load(state());
        return std::ranges::all_of(file.document.virtual_workspaces, [](const auto& w) { return w.canvases.empty(); });
      },
      60s))
      << test_support::read_text(state() / "workspace-groups.json");
  // The host's answer is read before the machine is let go of.
  ASSERT_TRUE(test_support::wait_until([&] { return logged("no canvas uses the machine: letting go of it"); }, 60s));
  EXPECT_FALSE(logged("not confirmed ended")) << "the removal spoke of terminals that never ran";
  stop_desktop();
}

}  // namespace
}  // namespace desktop_e2e
