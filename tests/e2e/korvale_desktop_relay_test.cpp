// An agent here asks an agent on the attached machine, end to end: the host
// service's relayer carries the task there and its result back over its own
// ssh link, with the desktop open (which attends the canvas there) and once
// it quit. The crossings are in the service's audit log.
#include <signal.h>

#include "desktop_remote.h"

namespace desktop_e2e {
namespace {

// A's ask goes to B on the machine: A here, B there, wired A → B. B is
// an agent (tasks are typed into agents only, never into a plain shell)
// running `b_program` there.
void wire_a_to_b(const fs::path& canvas_file, const fs::path& b_program) {
  auto doc = read_document(canvas_file);
  ASSERT_TRUE(doc);
  doc->nodes[0].title = "A";
  doc->nodes[1].title = "B";
  doc->nodes[1].agent_preset = model::node::preset::Custom{b_program.string(), {}};
  doc->connections = {{1, doc->nodes[0].id, doc->nodes[1].id, model::ConnectionKind::Peer}};
  test_support::write_file(canvas_file, json::write(*doc));
}

// B's program on the machine: it answers every task typed into it with 42,
// through the machine's tool.
fs::path put_answering_agent(const SshServer& sshd) {
  const fs::path bin = sshd.remote_home() / "bin";
  fs::create_directories(bin);
  const fs::path program = bin / "answer-tasks";
  test_support::write_file(
      program,
      "#!/bin/sh\n"
      "K=$(ls -d \"$HOME\"/.korvale/bin/korvale-[0-9]* | head -1)\n"
      "echo B-READY\n"
      "while IFS= read -r line; do case \"$line\" in *'[korvale] Task '*) "
      "id=${line#*'[korvale] Task '}; id=${id%% *}; \"$K\" result \"$id\" 42 && echo \"ANSWERED-$id\";; esac; done\n");
  fs::permissions(program, fs::perms::owner_all);
  return program;
}

std::string audit_text(const fs::path& file) { return test_support::read_text(file); }

std::size_t count(std::string_view text, std::string_view part) {
  std::size_t found = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++found;
  return found;
}

// Every log under `folder`, for a failure's message.
std::string logs_under(const fs::path& folder) {
  std::string all;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (it->path().extension() == ".log")
      all += "--- " + it->path().string() + "\n" + test_support::read_text(it->path());
  }
  return all;
}

// The line A's shell runs to ask B for `task`, its answer and exit into `answer`.
std::string ask_line(const std::string& task, const fs::path& answer) {
  return fmt::format("korvale ask B '{1}' > {0} 2>&1; echo \"ASK-EXIT-$?\" >> {0}", answer.string(), task);
}

bool asked(const fs::path& answer) { return test_support::read_text(answer).find("ASK-EXIT-0") != std::string::npos; }

// The machine's fixture with A here wired to B there.
class DesktopRelay : public DesktopRemote {
 protected:
  // The canvas with the machine, A here wired to B there; the desktop started
  // and both agents running.
  void start_a_wired_to_b(const SshServer& sshd, const fs::path& project) {
    ASSERT_NO_FATAL_FAILURE(canvas_with_machine(sshd, project, sshd.remote_home() / "project"));
    const auto file = store::StateRoot{state()}.workspace_document("here", "main");
    ASSERT_TRUE(file);
    ASSERT_NO_FATAL_FAILURE(wire_a_to_b(*file, put_answering_agent(sshd)));
    ASSERT_NO_FATAL_FAILURE(start_desktop());
    ASSERT_TRUE(test_support::wait_until([&] { return far_runs(sshd.remote_home(), "here:main:2"); }, 180s))
        << "B does not run on the machine\n"
        << sshd.log();
    ASSERT_TRUE(test_support::wait_until([&] { return host_runs("here:main:1"); }, 120s));
  }

  // Types the ask into A through this machine's service, as with no desktop.
  void type_ask_through_the_service(const fs::path& answer) {
    auto here = far_client(state(), true);
    ASSERT_TRUE(here) << "no writable connection to this machine's service";
    const auto a = host_terminal("here:main:1");
    ASSERT_TRUE(a);
    const std::string ask = ask_line("print 42", answer) + "\r";
    auto typed = here->terminal(hw::terminal::op::Input{a->terminal_id, hw::Bytes(ask), 0, false});
    ASSERT_TRUE(typed && std::holds_alternative<hw::terminal::result::Written>(*typed));
  }
  // The same, and waits for its answer.
  void ask_through_the_service(const SshServer& sshd, const fs::path& answer, const std::string& more) {
    ASSERT_NO_FATAL_FAILURE(type_ask_through_the_service(answer));
    ASSERT_TRUE(test_support::wait_until([&] { return asked(answer); }, 240s))
        << test_support::read_text(answer) << "\n--- sshd:\n"
        << sshd.log() << more;
  }
};

// The desktop's hub and the service's relay link both lose the machine,
// which then refuses this computer's key: both keep to its one schedule.
class OneSchedule : public DesktopRelay {
 protected:
  // Everything up and one ask answered, then the machine refuses this
  // computer (`refuse`: the far user's keys change, say) and both
  // connections are cut.
  void refused_after_a_first_ask(SshServer& sshd, void (SshServer::*refuse)()) {
    ASSERT_NO_FATAL_FAILURE(start_a_wired_to_b(sshd, home() / "project"));
    ASSERT_NO_FATAL_FAILURE(ask_through_the_service(sshd, home() / "ask-1", ""));
    (sshd.*refuse)();
    cut_here(sshd);
  }

  // A task asked while the machine refuses, five refusals of the two links
  // waited for (the next waits 32 s), the refusal mended (`mend`) and
  // Reconnect now pressed: the task crosses long before that back-off ends.
  void crosses_once_mended_and_reconnected(SshServer& sshd, void (SshServer::*mend)()) {
    const fs::path answer = home() / "ask-2";
    ASSERT_NO_FATAL_FAILURE(type_ask_through_the_service(answer));
    ASSERT_TRUE(test_support::wait_until(
        [&] { return times_logged("remote korvaled not reached") + logged_by_service("not relaying with it now") >= 5; },
        120s))
        << service_log();
    const auto backed_off = std::chrono::steady_clock::now();
    (sshd.*mend)();
    std::chrono::steady_clock::time_point pressed;
    ASSERT_NO_FATAL_FAILURE(press_reconnect_now(pressed));
    ASSERT_TRUE(test_support::wait_until([&] { return asked(answer); }, 120s)) << service_log() << sshd.log();
    const auto now = std::chrono::steady_clock::now();
    std::fprintf(stderr, "crossed %lld ms after Reconnect now was pressed\n",
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(now - pressed).count()));
    EXPECT_LT(now - backed_off, 30s) << service_log();
  }

  // Ends this computer's ssh connections to the machine (the desktop's and
  // the service's), as a cut of the way does: the machine's service runs on.
  static void cut_here(const SshServer& sshd) {
    const std::string config = sshd.client_config().string();
    for (const auto& name : test_support::names_in("/proc")) {
      if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::string line = test_support::read_file(fs::path("/proc") / name / "cmdline").value_or("");
      std::ranges::replace(line, '\0', ' ');
      if (line.starts_with("/usr/bin/ssh ") && line.find(config) != std::string::npos) ::kill(std::stoi(name), SIGKILL);
    }
  }

  // The middle of the machines panel's "Reconnect now" in a shot (window
  // pixels): the panel's lines stand at the sidebar's left edge in plain
  // grey, its buttons' labels indented and tinted, so the first label after
  // the panel's first line is that button's while the machine's line offers
  // it (the relay switch, wider, comes next otherwise).
  static std::optional<ScreenPoint> reconnect_label(const e2e::Shot& s) {
    struct Block {
      int top = 0, bottom = 0, left = 1 << 20, right = 0;
      std::size_t tinted = 0, grey = 0;
    };
    std::vector<Block> blocks;
    std::optional<Block> open;
    const int last = s.height - static_cast<int>(wb::kStatusBarHeight);
    for (int y = s.height / 3; y < last; ++y) {
      const std::uint32_t bg = s.at(4, y);
      bool marked = false;
      for (int x = 6; x < static_cast<int>(wb::kSidebarWidth) - 10; ++x) {
        const std::uint32_t p = s.at(x, y);
        const int r = int((p >> 16) & 0xff), g = int((p >> 8) & 0xff), b = int(p & 0xff);
        const int br = int((bg >> 16) & 0xff), bb = int(bg & 0xff);
        if (std::abs(r - br) + std::abs(b - bb) < 60) continue;
        if (!open) open = Block{y, y};
        marked = true;
        open->bottom = y;
        open->left = std::min(open->left, x);
        open->right = std::max(open->right, x);
        (b - r >= 6 ? open->tinted : open->grey) += 1;
        (void)g;
      }
      if (!marked && open && y - open->bottom >= 3) {
        blocks.push_back(*open);
        open.reset();
      }
    }
    const auto line = std::find_if(blocks.begin(), blocks.end(),
                                   [](const Block& b) { return b.left <= 17 && b.grey > b.tinted; });
    if (line == blocks.end()) return std::nullopt;
    const auto label = std::find_if(line, blocks.end(), [](const Block& b) { return b.tinted > b.grey; });
    if (label == blocks.end() || label->right - label->left > 120) return std::nullopt;
    return ScreenPoint{(label->left + label->right) / 2, (label->top + label->bottom) / 2};
  }

  // Presses the machines panel's "Reconnect now" as a person does, once the
  // machine's line offers it, until the service says it tries again now;
  // `pressed` is when the press that did it was made.
  void press_reconnect_now(std::chrono::steady_clock::time_point& pressed) {
    for (int press = 0; press < 3; ++press) {
      std::optional<ScreenPoint> at;
      e2e::Shot shown;
      ASSERT_TRUE(test_support::wait_until([&] { return (at = reconnect_label(shown = settled())).has_value(); }, 60s))
          << "the machines panel offers no Reconnect now";
      if (const char* keep = std::getenv("KORVALE_E2E_SHOTS")) write_ppm(shown, fs::path(keep) / "reconnect-now.ppm");
      const auto [wx, wy] = x_->origin(window_);
      pressed = std::chrono::steady_clock::now();
      x_->click(wx + at->x, wy + at->y);
      if (test_support::wait_until([&] { return logged_by_service(kTriedNow); }, 10s)) return;
    }
    FAIL() << "Reconnect now reached no service\n" << service_log();
  }

  static constexpr std::string_view kTriedNow = "trying the machine again now";
  std::size_t logged_by_service(std::string_view text) const {
    std::size_t found = 0;
    const std::string log = service_log();
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++found;
    return found;
  }

  std::string service_log() const {
    std::string all;
    for (const auto& name : test_support::names_in(state() / "logs")) {
      if (name.starts_with("korvaled")) all += test_support::read_text(state() / "logs" / name);
    }
    return all;
  }
};

// A machine that refuses the login, with Korvale open: its hub and the
// service's relay link between them log in there five times in the first
// minute, the tries of one back-off, never each its own.
TEST_F(OneSchedule, ARefusingMachineGetsTheLoginsOfOneBackOffWithKorvaleOpen) {
  SshServer sshd;
  ASSERT_NO_FATAL_FAILURE(refused_after_a_first_ask(sshd, &SshServer::refuse_the_clients_key));
  ASSERT_TRUE(test_support::wait_until([&] { return sshd.refused_logins() >= 1; }, 60s)) << sshd.log();
  const std::size_t first = sshd.refused_logins();
  // A sixth login within the minute ends the wait at once.
  EXPECT_FALSE(test_support::wait_until([&] { return sshd.refused_logins() >= first + 5; }, 60s))
      << sshd.refused_logins() << " logins refused in the first minute\n" << sshd.log();
  // Both tried: the hub, and the service's link.
  EXPECT_GE(times_logged("remote korvaled not reached"), 1u) << service_log();
  EXPECT_NE(service_log().find("not relaying with it now"), std::string::npos) << service_log();
}

// The key is mended and Reconnect now pressed while a task waits, its
// machine backed off by then for half a minute: the service's link tries at
// once too, and the task crosses long before that back-off ends.
TEST_F(OneSchedule, AKeyMendedAndReconnectNowPressedLetAWaitingTaskCrossAtOnce) {
  SshServer sshd;
  ASSERT_NO_FATAL_FAILURE(refused_after_a_first_ask(sshd, &SshServer::refuse_the_clients_key));
  ASSERT_NO_FATAL_FAILURE(crosses_once_mended_and_reconnected(sshd, &SshServer::take_the_clients_key));
}

// The same for the machine's host key, no longer the one this computer
// trusts, put back.
TEST_F(OneSchedule, AHostKeyPutBackAndReconnectNowPressedLetAWaitingTaskCrossAtOnce) {
  SshServer sshd;
  ASSERT_NO_FATAL_FAILURE(refused_after_a_first_ask(sshd, &SshServer::change_host_key));
  ASSERT_NO_FATAL_FAILURE(crosses_once_mended_and_reconnected(sshd, &SshServer::restore_host_key));
}

TEST_F(DesktopRelay, AnAskCrossesToTheMachineCarriedByTheServiceWithTheDesktopOpenAndOnceItQuit) {
  extra_env_.push_back("KORVALE_LOG=debug");
  SshServer sshd;
  // What B's terminal showed, for a failure's message.
  auto far_screen = [&] {
    auto client = far_client(sshd.remote_home(), false);
    const auto b = far_terminal(sshd.remote_home(), "here:main:2");
    if (!client || !b) return std::string("(B is not running)");
    (void)client->terminal(hw::terminal::op::Attach{*b, std::nullopt});
    (void)client->wait_output(*b, "\x01", 2s);
    return client->output(*b);
  };
  ASSERT_NO_FATAL_FAILURE(start_a_wired_to_b(sshd, home() / "project"));

  const auto doc = document();
  ASSERT_TRUE(doc);
  ASSERT_NO_FATAL_FAILURE(enter(*doc, doc->nodes[0]));
  const fs::path first = home() / "ask-1";
  x_->type(ask_line("print 42", first) + "\n");
  ASSERT_TRUE(test_support::wait_until([&] { return asked(first); }, 240s))
      << test_support::read_text(first) << "\n--- B:\n"
      << far_screen() << "\n--- sshd:\n"
      << sshd.log() << logs_under(state() / "logs") << logs_under(sshd.remote_home());
  EXPECT_NE(test_support::read_text(first).find("42"), std::string::npos) << test_support::read_text(first);

  // The service carried both ways, and says so in its audit log; the
  // desktop carried nothing itself.
  const fs::path service_audit = state() / "audit" / "host.jsonl";
  const auto crossings = [&] { return count(audit_text(service_audit), R"("kind":"cross_host_task")"); };
  ASSERT_TRUE(test_support::wait_until(
      [&] { return audit_text(service_audit).find(R"("result":true,"by":"service")") != std::string::npos; }, 30s))
      << audit_text(service_audit);
  EXPECT_NE(audit_text(service_audit).find(R"("kind":"cross_host_task","canvas":"here:main","task":"task-)"),
            std::string::npos)
      << audit_text(service_audit);
  EXPECT_NE(audit_text(service_audit).find(R"("from_host":"local","to_host":"far","result":false,"by":"service")"),
            std::string::npos)
      << audit_text(service_audit);
  EXPECT_NE(audit_text(service_audit).find(R"("from_host":"far","to_host":"local","result":true,"by":"service")"),
            std::string::npos)
      << audit_text(service_audit);
  EXPECT_EQ(crossings(), 2u) << audit_text(service_audit);
  const fs::path desktop_audit = state() / "audit" / "audit.jsonl";
  EXPECT_EQ(audit_text(desktop_audit).find(R"("kind":"cross_host_task")"), std::string::npos)
      << audit_text(desktop_audit);
  // The desktop answered each crossing's stamp: a canvas without git sync
  // sends its tasks unstamped, never as relayed while it was closed.
  EXPECT_EQ(test_support::read_text(first).find("Git was not synced"), std::string::npos)
      << test_support::read_text(first);

  // With the desktop gone, the service carries the next ask the same way.
  stop_desktop();
  ASSERT_NO_FATAL_FAILURE(ask_through_the_service(sshd, home() / "ask-2", ""));
  ASSERT_TRUE(test_support::wait_until([&] { return crossings() == 4u; }, 30s)) << audit_text(service_audit);
}

// The desktop starts on another canvas than the machine's, whose agents run
// on from the start before: an ask of A there crosses to B and B's result
// comes home while the desktop shows the other canvas, carried by the
// service from the desktop's start.
TEST_F(DesktopRelay, AResultComesHomeWhileTheDesktopShowsAnotherCanvasFromItsStart) {
  extra_env_.push_back("KORVALE_LOG=debug");
  SshServer sshd;
  const fs::path project = home() / "project";
  // The start before: the machine's canvas opened, its agents started and
  // one ask answered.
  ASSERT_NO_FATAL_FAILURE(start_a_wired_to_b(sshd, project));
  const auto doc = document();
  ASSERT_TRUE(doc);
  ASSERT_NO_FATAL_FAILURE(enter(*doc, doc->nodes[0]));
  const fs::path first = home() / "ask-1";
  x_->type(ask_line("print 41", first) + "\n");
  ASSERT_TRUE(test_support::wait_until([&] { return asked(first); }, 240s)) << test_support::read_text(first);
  stop_desktop();

  // This start: another canvas of the workspace, without machines, is the
  // one left last.
  const fs::path groups = state() / "workspace-groups.json";
  auto registry = json::read<model::registry::WorkspaceGroupDocument>(test_support::read_text(groups));
  ASSERT_TRUE(registry && registry->virtual_workspaces.size() == 1);
  auto& workspace = registry->virtual_workspaces[0];
  ASSERT_EQ(workspace.canvases.size(), 1u);
  // As attaching the machine lists it.
  workspace.canvases[0].attached_hosts = {std::string(SshServer::kHost)};
  model::registry::VirtualCanvas other = workspace.canvases[0];
  other.id = "other";
  other.name = "other";
  other.storage_canvas_id = "other";
  other.attached_hosts.clear();
  workspace.canvases.push_back(other);
  workspace.last_canvas_id = "other";
  test_support::write_file(groups, json::write(*registry));
  const auto other_file = store::StateRoot{state()}.workspace_document("here", "other");
  ASSERT_TRUE(other_file);
  test_support::write_file(*other_file,
                           json::write(model::WorkspaceDocument::make({"here", "Home", project.string()})));
  ASSERT_NO_FATAL_FAILURE(start_desktop());

  const fs::path answer = home() / "ask";
  ASSERT_NO_FATAL_FAILURE(ask_through_the_service(sshd, answer, logs_under(state() / "logs")));
  EXPECT_NE(test_support::read_text(answer).find("42"), std::string::npos) << test_support::read_text(answer);
  // The desktop showed the other canvas all along.
  const auto shown = json::read<model::registry::WorkspaceGroupDocument>(test_support::read_text(groups));
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->virtual_workspaces[0].last_canvas_id, "other");
}

}  // namespace
}  // namespace desktop_e2e
