// A canvas across two machines as a user lives with it, over the test sshd:
// the link to the machine is cut and the machine's service is killed with a
// far terminal on the canvas, and each time the terminal comes back by
// itself (with its output after the cut) and takes keys; each button of
// the machines panel does what it says, the restart of the far service
// and the terminal a program missing there stops included; and two desktops,
// each with a home service of its own and the same canvas, share the
// machine: the second asks before it takes the machine over, the first is
// offered to take it back, and the first's result, written while the second
// drove, reaches the first once the second quit.
#include <signal.h>

#include <fmt/ranges.h>

#include "desktop_remote.h"

namespace desktop_e2e {
namespace {

// The desktop's own ssh processes that carry its link to the machine: its
// descendants running `ssh … --proxy`.
std::vector<pid_t> link_processes(pid_t desktop) {
  auto parent_of = [](pid_t pid) -> pid_t {
    const std::string stat = test_support::read_text(fs::path("/proc") / std::to_string(pid) / "stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    int ppid = 0;
    char state = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2) return 0;
    return ppid;
  };
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    const pid_t pid = std::stoi(name);
    std::string cmdline = test_support::read_text(entry.path() / "cmdline");
    std::ranges::replace(cmdline, '\0', ' ');
    if (!cmdline.starts_with("ssh ") && cmdline.find("/ssh ") == std::string::npos) continue;
    if (cmdline.find("--proxy") == std::string::npos) continue;
    for (pid_t up = parent_of(pid); up > 1; up = parent_of(up)) {
      if (up == desktop) {
        found.push_back(pid);
        break;
      }
    }
  }
  return found;
}

// How many pixels of the rectangle differ between two shots.
size_t differing(const e2e::Shot& a, const e2e::Shot& b, ScreenPoint from, ScreenPoint to) {
  size_t n = 0;
  for (int y = from.y; y < to.y; ++y) {
    for (int x = from.x; x < to.x; ++x) n += a.at(x, y) != b.at(x, y) ? 1 : 0;
  }
  return n;
}

constexpr std::string_view kLost = "the machine's terminals were lost with its service";
constexpr std::string_view kNotSent = "told that input did not reach the terminal";

class Machines : public DesktopRemote {
 protected:
  // Types a line into the far terminal node and waits for its file in the
  // far home: the keys reached the terminal.
  void type_into_far(const model::workspace::WorkspaceDocument& doc, const model::StoredNode& node,
                     const SshServer& sshd, const std::string& mark) {
    ASSERT_NO_FATAL_FAILURE(enter(doc, node));
    x_->type(fmt::format("echo {0} > \"$HOME/{0}\"\n", mark));
    ASSERT_TRUE(test_support::wait_until([&] { return fs::exists(sshd.remote_home() / mark); }, 120s))
        << "the far terminal did not take the keys for " << mark << "\n"
        << sshd.log();
  }
  size_t reconnects() { return times_logged("machine connected: its terminals asked for again"); }

  // The far service's pid, from its endpoint file; 0 before it runs.
  std::uint32_t far_pid(const fs::path& far_home) {
    const auto run = far_run(far_home);
    const auto endpoint = run ? host_client::endpoint::RuntimeFiles{*run}.read_endpoint() : std::nullopt;
    return endpoint ? endpoint->pid : 0;
  }

  // The window as it now stands, kept when KORVALE_E2E_SHOTS names a folder.
  void keep_shot(const std::string& what) {
    const e2e::Shot shot = settled();
    if (const char* folder = std::getenv("KORVALE_E2E_SHOTS")) write_ppm(shot, fs::path(folder) / (what + ".ppm"));
  }
};

TEST_F(Machines, AFarTerminalComesBackAfterACutAndAFarKillAndTakesKeys) {
  SshServer sshd;
  const fs::path far_home = sshd.remote_home();
  ASSERT_NO_FATAL_FAILURE(canvas_with_machine(sshd, home() / "project", far_home / "project"));
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  const std::string far_peer = "here:main:2";
  ASSERT_TRUE(test_support::wait_until([&] { return far_runs(far_home, far_peer); }, 180s)) << sshd.log();
  const auto doc = document();
  ASSERT_TRUE(doc);
  const model::StoredNode far_node = doc->nodes[1];
  ASSERT_NO_FATAL_FAILURE(type_into_far(*doc, far_node, sshd, "before-cut"));
  const auto terminal = far_terminal(far_home, far_peer);
  ASSERT_TRUE(terminal);
  // What the node shows of its terminal, the keyboard given back first so
  // that the cursor is drawn the same later.
  x_->key(XK_Escape, {XK_Shift_L});
  const e2e::Shot before = settled(800ms);
  const auto [from, to] = body(*doc, far_node);
  const size_t area = static_cast<size_t>(to.x - from.x) * static_cast<size_t>(to.y - from.y);

  // The cut: the desktop's ssh link ends; the machine keeps its terminal.
  const size_t seen = reconnects();
  const auto links = link_processes(desktop_.pid());
  ASSERT_FALSE(links.empty()) << "the desktop has no ssh link to the machine";
  for (const pid_t pid : links) ::kill(pid, SIGKILL);
  ASSERT_TRUE(test_support::wait_until([&] { return reconnects() > seen; }, 120s))
      << "the machine's hub never connected again\n"
      << sshd.log();
  EXPECT_EQ(far_terminal(far_home, far_peer), terminal) << "the machine kept its terminal: it is taken as it runs";
  // The node shows the terminal's output again, as it did before the cut.
  EXPECT_TRUE(test_support::wait_until(
      [&] { return differing(before, x_->shot(window_), from, to) * 50 < area; }, 60s))
      << differing(before, x_->shot(window_), from, to) << " of " << area << " pixels differ";
  ASSERT_NO_FATAL_FAILURE(type_into_far(*doc, far_node, sshd, "after-cut"));
  EXPECT_EQ(times_logged(kLost), 0u) << "a cut is no restart";

  // A cut that lasts: ssh cannot reach the machine until the test lets it.
  // Keys typed into the far terminal meanwhile are not sent, and the user
  // is told so once for the cut, not once a key.
  const fs::path wrapper = sshd.wrapper_dir() / "ssh";
  const std::string reaches = test_support::read_text(wrapper);
  test_support::write_file(wrapper, "#!/bin/sh\necho 'ssh: connect to host korvale-test-remote: Network is unreachable' >&2\nexit 255\n");
  const size_t failures = times_logged("remote korvaled not reached");
  const size_t held = reconnects();
  for (const pid_t pid : link_processes(desktop_.pid())) ::kill(pid, SIGKILL);
  ASSERT_TRUE(test_support::wait_until([&] { return times_logged("remote korvaled not reached") > failures; }, 120s))
      << "the cut did not hold";
  const size_t told = times_logged(kNotSent);
  x_->type("echo lost > \"$HOME/lost-1\"\n");
  ASSERT_TRUE(test_support::wait_until([&] { return times_logged(kNotSent) > told; }, 60s)) << "no notice";
  x_->type("echo lost > \"$HOME/lost-2\"\n");
  // Both lines went through the canvas before the link is let back.
  ASSERT_TRUE(input_handled()) << "the desktop took no input for a minute";
  ASSERT_TRUE(test_support::wait_until([&] { return times_logged("remote korvaled not reached") > failures + 1; },
                                       120s));
  EXPECT_EQ(times_logged(kNotSent), told + 1) << "told once for the cut";
  test_support::write_file(wrapper, reaches);
  ASSERT_TRUE(test_support::wait_until([&] { return reconnects() > held; }, 180s))
      << "the machine's hub never connected again\n"
      << sshd.log();
  for (const char* lost : {"lost-1", "lost-2"}) {
    EXPECT_FALSE(fs::exists(sshd.remote_home() / lost)) << "keys typed during the cut reached the terminal";
  }
  ASSERT_NO_FATAL_FAILURE(type_into_far(*doc, far_node, sshd, "after-held-cut"));

  // The machine's service dies: the terminal starts again on the one that
  // comes up in its place.
  const auto run = far_run(far_home);
  ASSERT_TRUE(run);
  const auto endpoint = host_client::endpoint::RuntimeFiles{*run}.read_endpoint();
  ASSERT_TRUE(endpoint && endpoint->pid > 0);
  const size_t before_kill = reconnects();
  ASSERT_EQ(::kill(static_cast<pid_t>(endpoint->pid), SIGKILL), 0);
  ASSERT_TRUE(test_support::wait_until([&] { return reconnects() > before_kill; }, 180s))
      << "the machine's hub never connected again\n"
      << sshd.log();
  // A service of its own, whose terminal ids start afresh.
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        const auto now_run = far_run(far_home);
        const auto now = now_run ? host_client::endpoint::RuntimeFiles{*now_run}.read_endpoint() : std::nullopt;
        return now && now->pid != endpoint->pid && far_runs(far_home, far_peer);
      },
      120s))
      << "no far terminal on the new service\n"
      << sshd.log();
  ASSERT_NO_FATAL_FAILURE(type_into_far(*doc, far_node, sshd, "after-kill"));
  // Said: the machine's terminal lost its program and output with the service.
  EXPECT_EQ(times_logged(kLost), 1u);
  stop_desktop();
}

// The machines panel of a canvas kept here with "far" attached: each of its
// buttons does what it says. The relay switch turns relaying off for far and
// on again; Sync git brings far's new commit here; the restart asks, and
// accepting it puts a new service on far with the far terminal started
// again there; Detach asks, and accepting it stops the far terminal.
TEST_F(Machines, EachButtonOfThePanelDoesWhatItSays) {
  SshServer sshd;
  const fs::path far_home = sshd.remote_home();
  const fs::path project = home() / "project";
  const fs::path far_project = far_home / "project";
  ASSERT_NO_FATAL_FAILURE(canvas_with_machine(sshd, project, far_project));
  extra_env_.push_back("KORVALE_LOG=debug");
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  const std::string far_peer = "here:main:2";
  ASSERT_TRUE(test_support::wait_until([&] { return far_runs(far_home, far_peer); }, 180s)) << sshd.log();
  // The panel's buttons once its git line is drawn, lowest first: Sync git
  // with far, Detach far, the relay switch, the restart; then the foot's
  // own five and the account entry.
  // Read until two readings agree, so that nothing moved meanwhile.
  std::vector<int> buttons;
  const auto panel_drawn = [&] {
    std::vector<int> before;
    return test_support::wait_until(
        [&] {
          buttons = foot_buttons();
          return buttons.size() >= 10 && std::exchange(before, buttons) == buttons;
        },
        120s, 200ms);
  };
  ASSERT_TRUE(panel_drawn()) << buttons.size() << " buttons at the foot";
  keep_shot("machines-panel");
  // Where each is: the git line above Sync git changes its words, and the
  // rows above it move with it.
  const auto sync = [&] { return buttons[0]; };
  const auto detach = [&] { return buttons[1]; };
  const auto relay = [&] { return buttons[2]; };
  const auto restart = [&] { return buttons[3]; };
  const uint32_t corner = empty_corner();

  // The relay switch, saved for the canvas each time.
  const auto relay_off = [&] {
    const auto file = model::registry::RegistryFile::load(state());
    return file.document.virtual_workspaces.at(0).canvases.at(0).relay_off;
  };
  press_row(relay());
  ASSERT_TRUE(test_support::wait_until([&] { return relay_off() == std::vector<std::string>{"far"}; }, 30s))
      << "relaying for far was not turned off; buttons at " << fmt::format("{}", fmt::join(buttons, " "));
  keep_shot("machines-relay-off");
  press_row(relay());
  ASSERT_TRUE(test_support::wait_until([&] { return relay_off().empty(); }, 30s)) << "nor on again";

  // Sync git: far's new commit comes here.
  test_support::write_file(far_project / "far.txt", "from afar\n");
  git(far_project, {"add", "far.txt"});
  git(far_project, {"commit", "-q", "-m", "from afar"});
  const std::string far_new = git(far_project, {"rev-parse", "main"});
  ASSERT_TRUE(panel_drawn());
  press_row(sync());
  EXPECT_TRUE(test_support::wait_until(
      [&] { return host_client::testing::plain_git(project, {"rev-parse", "refs/remotes/korvale-far/main"}) ==
                   std::expected<std::string, std::string>(far_new); },
      120s))
      << "far's new commit did not come here";

  // The restart asks first; Escape keeps the service.
  const std::uint32_t before = far_pid(far_home);
  ASSERT_NE(before, 0u);
  const auto terminal = far_terminal(far_home, far_peer);
  ASSERT_TRUE(panel_drawn());
  press_row(restart());
  ASSERT_TRUE(test_support::wait_until([&] { return asking(corner); }, 60s)) << "no question";
  keep_shot("machines-restart-asks");
  EXPECT_TRUE(logged("asked whether to restart the terminal service machine=far"));
  x_->key(XK_Escape);
  ASSERT_TRUE(test_support::wait_until([&] { return !asking(corner); }, 30s)) << "Escape left the question";
  (void)settled();  // the question's scrim has gone, not only faded
  EXPECT_EQ(far_pid(far_home), before);
  EXPECT_EQ(far_terminal(far_home, far_peer), terminal);
  // Asked again and accepted: a new service serves the machine, and the far
  // terminal starts again there.
  ASSERT_TRUE(panel_drawn());
  press_row(restart());
  ASSERT_TRUE(test_support::wait_until([&] { return asking(corner); }, 60s)) << "no question the second time";
  x_->key(XK_Return);
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        const std::uint32_t now = far_pid(far_home);
        return now != 0 && now != before && far_runs(far_home, far_peer);
      },
      180s))
      << "the far service kept process " << before << "\n"
      << sshd.log();
  keep_shot("machines-restarted");

  // Detach asks, and accepting it stops the far terminal.
  ASSERT_TRUE(panel_drawn()) << "the panel's buttons did not come back after the restart";
  press_row(detach());
  ASSERT_TRUE(test_support::wait_until([&] { return asking(corner); }, 60s)) << "Detach did not ask";
  keep_shot("machines-detach-asks");
  x_->key(XK_Return);
  ASSERT_TRUE(test_support::wait_until([&] { return logged("machine detached machine=far"); }, 60s));
  EXPECT_TRUE(test_support::wait_until([&] { return !far_runs(far_home, far_peer); }, 120s))
      << "the far terminal still runs";
  // Saved: far is no longer attached, and its node is a draft here.
  EXPECT_TRUE(test_support::wait_until(
      [&] {
        const auto doc = document();
        return doc && doc->hosts.empty() && doc->nodes.at(1).draft && !doc->nodes.at(1).host;
      },
      60s))
      << "far is still attached in the canvas file";
  keep_shot("machines-detached");
  stop_desktop();
}

// An agent on far whose program far lacks: its node says which program is
// missing where, and what to do (the far service's refusal, or its failed
// status, names the program; neither is read from text).
TEST_F(Machines, AnAgentWhoseProgramTheMachineLacksSaysSoInWords) {
  SshServer sshd;
  const fs::path far_home = sshd.remote_home();
  ASSERT_NO_FATAL_FAILURE(canvas_with_machine(sshd, home() / "project", far_home / "project"));
  const auto file = store::StateRoot{state()}.workspace_document("here", "main");
  ASSERT_TRUE(file);
  auto doc = read_document(*file);
  ASSERT_TRUE(doc);
  doc->nodes[1].title = "Claude Code";
  doc->nodes[1].kind = model::NodeKind::Terminal;
  doc->nodes[1].agent_preset = model::node::preset::ClaudeCode{};
  test_support::write_file(*file, json::write(*doc));
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  const std::string far_peer = "here:main:2";
  // Refused at once, or started after the far login's capture and failed.
  const auto told_missing = [&] {
    if (logged("terminal not started: its program is missing there peer=here:main:2 program=claude")) return true;
    auto client = far_client(far_home, false);
    if (!client) return false;
    auto listed = client->terminal(hw::terminal::op::List{});
    if (!listed || !std::holds_alternative<hw::terminal::result::Terminals>(*listed)) return false;
    for (const auto& t : std::get<hw::terminal::result::Terminals>(*listed).terminals) {
      const auto* failed = std::get_if<hw::terminal::status::Failed>(&t.status);
      if (t.peer_id == far_peer && failed && failed->missing_program == "claude") return true;
    }
    return false;
  };
  ASSERT_TRUE(test_support::wait_until(told_missing, 180s)) << "claude was not told missing on far\n" << sshd.log();
  EXPECT_FALSE(far_runs(far_home, far_peer));
  keep_shot("machines-program-missing");
  stop_desktop();
}

// A shell running before this start, adopted by it, and a machine attached
// meanwhile: `korvale` in that shell still reaches the bridge. The machine
// is another computer, or this very one as the same user, whose service is
// the one the shell runs on: that machine is not used (its share of the
// canvas would take the shell's place in the one bridge), and the machines
// panel says so.
class AdoptedShell : public DesktopRemote {
 protected:
  // `korvale list` run in the node's shell by its keys, its output written
  // to `mark` in that shell's home, which is `home`: what it printed.
  std::string list_in(const model::workspace::WorkspaceDocument& doc, const model::StoredNode& node,
                      const fs::path& home, const std::string& mark) {
    enter(doc, node);
    if (HasFatalFailure()) return {};
    x_->type(fmt::format("korvale list > \"$HOME/{0}.tmp\" 2>&1; mv \"$HOME/{0}.tmp\" \"$HOME/{0}\"\n", mark));
    if (!test_support::wait_until([&] { return fs::exists(home / mark); }, 120s)) return "(the shell never ran it)";
    return test_support::read_text(home / mark);
  }

  // `same_service`: the machine's service is the desktop's own.
  void adopted_then_attached(const SshServer& sshd, bool same_service) {
    const fs::path project = home() / "project";
    ASSERT_NO_FATAL_FAILURE(canvas_with_machine(sshd, project, sshd.remote_home() / "far-project"));
    const auto file = store::StateRoot{state()}.workspace_document("here", "main");
    ASSERT_TRUE(file);
    // First start: the home shell alone runs.
    auto doc = read_document(*file);
    ASSERT_TRUE(doc);
    const auto whole = *doc;
    doc->hosts.clear();
    std::erase_if(doc->nodes, [](const model::StoredNode& n) { return n.host.has_value(); });
    test_support::write_file(*file, json::write(*doc));
    ASSERT_NO_FATAL_FAILURE(start_desktop());
    const std::string home_peer = "here:main:1";
    ASSERT_TRUE(test_support::wait_until([&] { return host_runs(home_peer); }, 120s));
    const auto terminal = host_terminal(home_peer);
    ASSERT_TRUE(terminal);
    stop_desktop();

    // Second start, the machine attached by then with a shell of its own:
    // the home shell is adopted as it runs.
    test_support::write_file(*file, json::write(whole));
    ASSERT_NO_FATAL_FAILURE(start_desktop());
    if (same_service) {
      ASSERT_TRUE(test_support::wait_until([&] { return logged("remote korvaled is this computer's own"); }, 180s))
          << sshd.log();
      keep_shot("machines-this-computer");
    } else {
      ASSERT_TRUE(test_support::wait_until([&] { return far_runs(sshd.remote_home(), "here:main:2"); }, 180s))
          << sshd.log();
      // The machine's bridge knows its shell: the machine's share of the
      // canvas has reached it.
      const std::string far = list_in(whole, whole.nodes[1], sshd.remote_home(), "far-listed");
      ASSERT_EQ(far.find("korvale:"), std::string::npos) << far;
      x_->key(XK_Escape, {XK_Shift_L});
    }
    ASSERT_EQ(host_terminal(home_peer)->terminal_id, terminal->terminal_id) << "the shell was started again";
    const std::string here = list_in(whole, whole.nodes[0], home(), "listed");
    EXPECT_EQ(here.find("korvale:"), std::string::npos) << here;
    EXPECT_FALSE(same_service && host_runs("here:main:2")) << "the machine that is this computer started a shell";
  }
  // The window, kept when KORVALE_E2E_SHOTS names a folder.
  void keep_shot(const std::string& what) {
    const e2e::Shot shot = settled();
    if (const char* folder = std::getenv("KORVALE_E2E_SHOTS")) write_ppm(shot, fs::path(folder) / (what + ".ppm"));
  }
};

TEST_F(AdoptedShell, KeepsItsBridgeWhenAnotherComputerIsAttached) {
  SshServer sshd;
  adopted_then_attached(sshd, false);
}

TEST_F(AdoptedShell, KeepsItsBridgeWhenThisComputerIsAttachedAsAMachine) {
  // The machine's service is found through the same home as the desktop's.
  ASSERT_TRUE(store::write_location(home() / ".local/share/korvale", state()));
  SshServer sshd(SshServer::Variant::Normal, home());
  adopted_then_attached(sshd, true);
}

// One desktop of the pair: a whole remote fixture held as a plain object.
class Desk : public DesktopRemote {
 public:
  void TestBody() override {}
  void up() { DesktopRemote::SetUp(); }
  void down() {
    if (::testing::Test::HasFailure() && x_ && window_) {
      const fs::path shot = fs::temp_directory_path() / ("korvale_machines_desk_" + name + ".ppm");
      x_->shot(window_).save(shot);
      std::fprintf(stderr, "screenshot of desktop %s: %s\n", name.c_str(), shot.c_str());
    }
    stop_desktop();
    if (::testing::Test::HasFailure()) print_sanitizer_reports();
  }
  // The window as it now stands, kept when KORVALE_E2E_SHOTS names a folder.
  void keep(const std::string& what) {
    const e2e::Shot shot = settled();
    if (const char* folder = std::getenv("KORVALE_E2E_SHOTS")) {
      write_ppm(shot, fs::path(folder) / ("machines-" + name + "-" + what + ".ppm"));
    }
  }
  std::string name;
  using DesktopCanvas::document;
  using DesktopCanvas::enter;
  using DesktopCanvas::extra_env_;
  using DesktopCanvas::home;
  using DesktopCanvas::host_runs;
  using DesktopCanvas::logged;
  using DesktopCanvas::start_desktop;
  using DesktopCanvas::state;
  using DesktopCanvas::stop_desktop;
  using DesktopCanvas::x_;
  using DesktopRemote::canvas_with_machine;
  using DesktopRemote::far_runs;
  using DesktopRemote::times_logged;
  using DesktopRemote::write_sidebar;
  using DesktopRemote::foot_buttons;
  using DesktopRemote::press_row;
  using DesktopCanvas::asking;
  using DesktopCanvas::empty_corner;
};

class TwoHomes : public ::testing::Test {
 protected:
  void SetUp() override {
    first_.name = "first";
    second_.name = "second";
    for (Desk* desk : {&first_, &second_}) {
      desk->up();
      if (IsSkipped() || HasFatalFailure()) return;
    }
  }
  void TearDown() override {
    second_.down();
    first_.down();
  }
  Desk first_;
  Desk second_;
};

// Every log file under `root` (a desktop's state, or a far home), for a
// failure's message.
std::string logs_of(std::string_view who, const fs::path& root) {
  std::string all;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (it->path().parent_path().filename() != "logs" || it->path().extension() != ".log") continue;
    all += fmt::format("--- {} {}\n{}", who, it->path().filename().string(), test_support::read_text(it->path()));
  }
  return all;
}

// The revision of the canvas a service's bridge holds (under `root`, a
// desktop's state or a far home); none before it holds one.
std::optional<std::uint64_t> bridge_revision(const fs::path& root) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (!it->path().filename().string().ends_with(".topology.json")) continue;
    const std::string text = test_support::read_text(it->path());
    const size_t key = text.rfind("\"revision\"");
    if (key == std::string::npos) return std::nullopt;
    const size_t digits = text.find_first_of("0123456789", key);
    if (digits == std::string::npos) return std::nullopt;
    return std::stoull(text.substr(digits));
  }
  return std::nullopt;
}

// B on the machine answers a task with 42, but only once "go" is in the
// far home, so that its result is written while the test chooses.
fs::path put_held_agent(const SshServer& sshd) {
  const fs::path bin = sshd.remote_home() / "bin";
  fs::create_directories(bin);
  const fs::path program = bin / "answer-on-go";
  test_support::write_file(
      program,
      "#!/bin/sh\n"
      "K=$(ls -d \"$HOME\"/.korvale/bin/korvale-[0-9]* | head -1)\n"
      "echo B-READY\n"
      "while IFS= read -r line; do case \"$line\" in *'[korvale] Task '*) "
      "id=${line#*'[korvale] Task '}; id=${id%% *}; echo \"TOOK-$id\" > \"$HOME/took\"; "
      "until [ -e \"$HOME/go\" ]; do sleep 0.2; done; \"$K\" result \"$id\" 42 && touch \"$HOME/answered\";; esac; "
      "done\n");
  fs::permissions(program, fs::perms::owner_all);
  return program;
}

TEST_F(TwoHomes, TheSecondDesktopAsksBeforeTakingTheMachineAndNoResultIsLost) {
  SshServer sshd;
  const fs::path far_home = sshd.remote_home();
  const fs::path far_project = far_home / "project";
  ASSERT_NO_FATAL_FAILURE(first_.canvas_with_machine(sshd, first_.home() / "project", far_project));
  // A asks B: A on each home, B the machine's agent, wired A → B.
  const auto file = store::StateRoot{first_.state()}.workspace_document("here", "main");
  ASSERT_TRUE(file);
  auto doc = read_document(*file);
  ASSERT_TRUE(doc);
  doc->nodes[0].title = "A";
  doc->nodes[1].title = "B";
  doc->nodes[1].agent_preset = model::node::preset::Custom{put_held_agent(sshd).string(), {}};
  doc->connections = {{1, doc->nodes[0].id, doc->nodes[1].id, model::ConnectionKind::Peer}};
  test_support::write_file(*file, json::write(*doc));
  // The second desktop has the same canvas over a project of its own.
  const fs::path second_project = second_.home() / "project";
  fs::create_directories(second_project);
  ASSERT_NO_FATAL_FAILURE(second_.write_sidebar("here", second_project));
  model::WorkspaceDocument second_doc = *doc;
  second_doc.workspace.project_root = second_project.string();
  const auto second_file = store::StateRoot{second_.state()}.workspace_document("here", "main");
  ASSERT_TRUE(second_file);
  fs::create_directories(second_file->parent_path());
  test_support::write_file(*second_file, json::write(second_doc));
  second_.extra_env_.push_back("PATH=" + sshd.path_with_wrapper());
  for (Desk* desk : {&first_, &second_}) desk->extra_env_.push_back("KORVALE_LOG=debug");

  ASSERT_NO_FATAL_FAILURE(first_.start_desktop());
  ASSERT_TRUE(test_support::wait_until([&] { return first_.far_runs(far_home, "here:main:2"); }, 180s))
      << sshd.log();
  ASSERT_TRUE(test_support::wait_until([&] { return first_.host_runs("here:main:1"); }, 120s));
  const auto shown = first_.document();
  ASSERT_TRUE(shown);
  ASSERT_NO_FATAL_FAILURE(first_.enter(*shown, shown->nodes[0]));
  const fs::path answer = first_.home() / "ask";
  first_.x_->type(fmt::format("korvale ask B 'print 42' > {0} 2>&1; echo \"ASK-EXIT-$?\" >> {0}\n", answer.string()));
  ASSERT_TRUE(test_support::wait_until([&] { return fs::exists(far_home / "took"); }, 240s))
      << "B never got the task\n"
      << sshd.log();

  // The second desktop finds the machine driven: it asks, and only Enter
  // takes it over; the first is then told and offered to take it back.
  ASSERT_NO_FATAL_FAILURE(second_.start_desktop());
  ASSERT_TRUE(test_support::wait_until([&] { return second_.logged("asked whether to take the machine over"); }, 180s))
      << "the second desktop did not ask\n"
      << sshd.log();
  EXPECT_FALSE(first_.logged("another desktop took the machine over")) << "taken before the answer";
  second_.keep("asks");
  second_.x_->key(XK_Return);
  ASSERT_TRUE(test_support::wait_until([&] { return first_.logged("another desktop took the machine over"); }, 120s))
      << "the first desktop was not told it lost the machine";
  first_.keep("lost-it");
  // Its machines panel offers to take far back: pressed, it asks first, and
  // Escape leaves far with the second desktop. Lowest first: Sync git with
  // far (once its git line is drawn), Take far over under the line that
  // says another desktop drives far, then Detach far and the relay switch
  // side by side; the restart waits until far is driven from here.
  {
    std::optional<int> take_over;
    std::vector<int> rows;
    ASSERT_TRUE(test_support::wait_until(
        [&] {
          rows = first_.foot_buttons();
          for (size_t i = 1; i + 1 < rows.size() && !take_over; ++i) {
            if (rows[i] - rows[i + 1] < 40) take_over = rows[i - 1];
          }
          return take_over.has_value();
        },
        60s, 500ms))
        << rows.size() << " buttons at the first desktop's foot";
    const uint32_t corner = first_.empty_corner();
    first_.press_row(*take_over);
    ASSERT_TRUE(test_support::wait_until([&] { return first_.asking(corner); }, 60s)) << "Take far over did not ask";
    first_.keep("take-over-asks");
    first_.x_->key(XK_Escape);
    ASSERT_TRUE(test_support::wait_until([&] { return !first_.asking(corner); }, 30s));
    EXPECT_FALSE(first_.logged("taking the machine over")) << "taken over without a yes";
  }
  // The first is told which of its tasks wait: A's, for B on the machine.
  EXPECT_TRUE(first_.logged("another desktop took the machine over machine=far waiting=1"))
      << "the notice named no waiting task";

  // B's result is written while the second desktop drives the machine: the
  // second desktop's home service never takes it, so it waits there for the
  // first.
  test_support::write_file(far_home / "go", "");
  ASSERT_TRUE(test_support::wait_until([&] { return fs::exists(far_home / "answered"); }, 120s)) << "B did not answer";
  ASSERT_TRUE(test_support::wait_until(
      [&] { return second_.logged("items left for the home that sent their tasks"); }, 120s))
      << "the second desktop's home service never offered the result to its home";
  EXPECT_EQ(test_support::read_text(answer).find("ASK-EXIT"), std::string::npos)
      << "the ask ended while another desktop held the machine: " << test_support::read_text(answer);

  // The second desktop quits: the machine goes back to the first, whose home
  // service carries the result home.
  second_.stop_desktop();
  ASSERT_TRUE(test_support::wait_until(
      [&] { return test_support::read_text(answer).find("ASK-EXIT-0") != std::string::npos; }, 240s))
      << test_support::read_text(answer) << "\n"
      << sshd.log() << logs_of("first", first_.state()) << logs_of("second", second_.state())
      << logs_of("far", far_home);
  EXPECT_NE(test_support::read_text(answer).find("42"), std::string::npos) << test_support::read_text(answer);
  // Back with the first: its notice of losing the machine is taken down,
  // and the machine's bridge holds its canvas again, not the second's.
  EXPECT_TRUE(test_support::wait_until([&] { return first_.logged("the machine is driven from here again"); }, 120s));
  EXPECT_TRUE(test_support::wait_until(
      [&] {
        const auto here = bridge_revision(first_.state());
        return here && bridge_revision(far_home) == here;
      },
      60s))
      << "the machine's canvas is the second desktop's still";
  // The notice goes after the line above, in a record of its own.
  EXPECT_TRUE(test_support::wait_until(
      [&] { return first_.logged("notice taken down: it no longer holds notice=\"Another desktop took far over"); },
      60s));
  first_.keep("has-it-back");
  first_.stop_desktop();
}

}  // namespace
}  // namespace desktop_e2e
