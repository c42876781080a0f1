// An agent here asks an agent on the attached machine, end to end: the host
// service's relayer carries the task there and its result back over its own
// ssh link, with the desktop open (which attends the canvas there) and once
// it quit. The crossings are in the service's audit log.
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
  void ask_through_the_service(const SshServer& sshd, const fs::path& answer, const std::string& more) {
    auto here = far_client(state(), true);
    ASSERT_TRUE(here) << "no writable connection to this machine's service";
    const auto a = host_terminal("here:main:1");
    ASSERT_TRUE(a);
    const std::string ask = ask_line("print 42", answer) + "\r";
    auto typed = here->terminal(hw::terminal::op::Input{a->terminal_id, hw::Bytes(ask), 0, false});
    ASSERT_TRUE(typed && std::holds_alternative<hw::terminal::result::Written>(*typed));
    ASSERT_TRUE(test_support::wait_until([&] { return asked(answer); }, 240s))
        << test_support::read_text(answer) << "\n--- sshd:\n"
        << sshd.log() << more;
  }
};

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
