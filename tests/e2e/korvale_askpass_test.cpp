// ssh-add meets the desktop as it does in use: the real ssh-add, started
// without a terminal, runs the real korvale in askpass mode, which asks the
// desktop's broker; the workbench shows the prompt in its dialog in a
// headless window, where the pass phrase is typed.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "korvale-desktop/desk/askpass/broker.h"
#include "korvale-desktop/workbench/window/ui_start.h"
#include "korvale-desktop/workbench/workbench.h"
#include "platform/gui/testing/testing.h"
#include "platform/sys/process.h"
#include "store/writer.h"
#include "test_support/test_support.h"
#include "ui_kit/icon.h"

namespace {

using namespace std::chrono_literals;
using korvale_desktop::workbench::Workbench;
using test_support::TempDir;
namespace fs = std::filesystem;

// The same constant encrypts the key in SetUp and is typed into the dialog later, so the two can't
// drift apart.
constexpr std::string_view kPassPhrase = "correct horse battery";

// Looks in the same three directories that plain() puts on PATH, so a program found here is also
// one that a command built by plain() can start.
bool on_path(const char* program) {
  for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
    if (::access((fs::path(dir) / program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Starts from an empty environment, so the developer's own agent socket, display or askpass
// settings can't leak into a run. Whatever a program needs beyond PATH has to be added by the
// caller. The 60 s limit suits short commands; a long-lived one must reset it.
sys::Command plain(std::string program, std::vector<std::string> args) {
  sys::Command command;
  command.program = std::move(program);
  command.args = std::move(args);
  command.inherit_env = false;
  command.env = {{"PATH", "/usr/local/bin:/usr/bin:/bin"}};
  command.timeout = 60s;
  return command;
}

// Each test gets a fresh key, agent, broker and workbench. The app is driven by hand through
// pump(), while ssh-add runs as a separate process in real time, so waiting for a prompt has to go
// through pump_until().
class SshAddAsks : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp at once and the test body is not run, but TearDown still is.
    for (const char* program : {"ssh-add", "ssh-agent", "ssh-keygen"}) {
      if (!on_path(program)) GTEST_SKIP() << program << " is not installed (openssh-client)";
    }
    key_ = dir_ / "id_ed25519";
    // -N supplies the pass phrase, so ssh-keygen has nothing to ask. The -C text becomes the key's
    // comment, which `ssh-add -l` prints and the tests search for.
    auto made = sys::run(plain("ssh-keygen", {"-q", "-t", "ed25519", "-N", std::string(kPassPhrase), "-C",
                                              "askpass-e2e", "-f", key_.string()}));
    ASSERT_TRUE(made && made->status.success());
    agent_socket_ = dir_ / "agent.sock";
    // -D keeps the agent in the foreground. Without it ssh-agent would fork and the spawned
    // process would exit, leaving agent_ holding the wrong one.
    auto agent_command = plain("ssh-agent", {"-D", "-a", agent_socket_.string()});
    agent_command.group = sys::ProcessGroup::NewGroup;
    // The agent has to last for the whole test, so the 60 s limit from plain() is taken off.
    agent_command.timeout.reset();
    auto agent = sys::Child::spawn(agent_command);
    ASSERT_TRUE(agent.has_value());
    agent_.emplace(std::move(*agent));
    // Spawning returns before the agent has bound its socket; an ssh-add started too early would
    // find no agent.
    ASSERT_TRUE(test_support::wait_until([&] { return fs::exists(agent_socket_); }));

    auto started = store::DocumentWriter::start(1ms);
    writer_ = std::make_shared<store::DocumentWriter>(std::move(started.writer));
    ui_kit::icon::Assets::install(t_.app());
    korvale_desktop::workbench::window::bind_keys(t_.app());
    korvale_desktop::workbench::WorkbenchArgs args;
    args.root = store::StateRoot{dir_.path(), store::RootOrigin::CommandLine};
    args.writer = writer_;
    args.hub.daemon_path = dir_ / "no-such-korvaled";  // the prompts need no host service
    // The callback captures locals by reference and moves args out, so it must run once, before
    // SetUp returns. It also sets wb_, through which the tests reach the workbench.
    window_.emplace(t_.open_window({1440, 900}, [&](gui::Window& w, gui::App& app) {
      wb_ = app.create<Workbench>(w, std::move(args));
      return gui::AnyView(wb_);
    }));
    t_.run_until_parked();
  }

  void TearDown() override {
    // wb_ is still empty when SetUp skipped or failed before opening the window.
    if (wb_) wb_.update(t_.app(), [](Workbench& wb, gui::Cx<Workbench>&) { wb.hub().stop(); });
  }

  const Workbench& bench() { return wb_.read(t_.app()); }
  void pump() {
    t_.advance(20ms);
    t_.run_until_parked();
  }
  // Pumps before each look at the condition, so the app handles what the outside processes have
  // sent since the last look. A plain wait_until would leave the app standing still.
  bool pump_until(const std::function<bool()>& done) {
    return test_support::wait_until([&] {
      pump();
      return done();
    }, 60s);
  }

  // ssh-add of the key with the askpass environment of a machine, in a
  // session of its own: no terminal to ask on, and a kill of its group
  // ends the korvale it runs too.
  sys::Child ssh_add(const std::vector<std::string>& args) {
    // The host name given here comes back in the notice that the hang-up test expects.
    auto env = bench().askpass().server()->env_for("askpass-box", 22, KORVALE_BIN);
    EXPECT_TRUE(env.has_value());
    auto command = plain("ssh-add", args);
    for (auto& [name, value] : env->vars()) command.env[name] = value;
    // Set after the broker's variables, so these values win over any of the same name.
    command.env["SSH_AUTH_SOCK"] = agent_socket_.string();
    // With no terminal, ssh-add turns to its askpass program when DISPLAY is set.
    command.env["DISPLAY"] = ":0";
    command.env["HOME"] = dir_.path().string();
    command.group = sys::ProcessGroup::NewSession;
    command.stdout_mode = sys::OutputMode::Capture;
    command.stderr_mode = sys::OutputMode::Capture;
    auto child = sys::Child::spawn(command);
    EXPECT_TRUE(child.has_value());
    return std::move(*child);
  }

  // Gives an empty string while no prompt is open, so a search in it fails quietly in the gap
  // between two prompts.
  std::string question() { return bench().askpass().open_prompt() ? bench().askpass().open_prompt()->prompt.prompt : std::string(); }

  // Members are destroyed in reverse order: the window and the workbench handle go before the app,
  // and the folder with the key and socket goes last.
  TempDir dir_;
  fs::path key_;
  fs::path agent_socket_;
  std::optional<sys::Child> agent_;
  std::shared_ptr<store::DocumentWriter> writer_;
  gui::testing::TestApp t_;
  gui::Handle<Workbench> wb_;
  std::optional<gui::testing::TestWindow> window_;
};

TEST_F(SshAddAsks, ThePassPhraseTypedInTheDialogAddsTheKey) {
  ASSERT_TRUE(bench().askpass().server());
  auto adding = ssh_add({key_.string()});
  // A wrong pass phrase first: ssh-add asks again, in a new prompt.
  ASSERT_TRUE(pump_until([&] { return bench().askpass().open_prompt().has_value(); }));
  EXPECT_NE(question().find("Enter passphrase for"), std::string::npos) << question();
  ASSERT_TRUE(bench().askpass().open_prompt()->field.has_value());
  window_->type("wrong");
  window_->key("enter");
  // Waits for the new wording, not just for an open prompt, because the first prompt may still be
  // there right after Enter.
  ASSERT_TRUE(pump_until([&] { return question().find("Bad passphrase") != std::string::npos; })) << question();
  window_->type(kPassPhrase);
  window_->key("enter");
  // Nothing pumps the app while this blocks, so Enter itself must have handed the answer over.
  auto out = adding.wait_for(60s);
  ASSERT_TRUE(out && *out);
  EXPECT_TRUE((*out)->status.success()) << (*out)->stderr_data;
  pump();
  EXPECT_FALSE(bench().askpass().open_prompt().has_value());

  auto listed = plain("ssh-add", {"-l"});
  listed.env["SSH_AUTH_SOCK"] = agent_socket_.string();
  auto keys = sys::run(listed);
  ASSERT_TRUE(keys.has_value());
  // Asking the agent through a second ssh-add shows that the key really arrived, beyond the first
  // one's exit status.
  EXPECT_NE(keys->stdout_data.find("askpass-e2e"), std::string::npos) << keys->stdout_data;
}

TEST_F(SshAddAsks, CancellingTheDialogLeavesTheKeyOut) {
  auto adding = ssh_add({key_.string()});
  ASSERT_TRUE(pump_until([&] { return bench().askpass().open_prompt().has_value(); }));
  window_->key("escape");
  auto out = adding.wait_for(60s);
  ASSERT_TRUE(out && *out);
  EXPECT_FALSE((*out)->status.success());
  auto listed = plain("ssh-add", {"-l"});
  listed.env["SSH_AUTH_SOCK"] = agent_socket_.string();
  auto keys = sys::run(listed);
  // Checks just that the command ran: `ssh-add -l` exits non-zero when the agent holds no keys,
  // which is the result wanted here.
  ASSERT_TRUE(keys.has_value());
  EXPECT_EQ(keys->stdout_data.find("askpass-e2e"), std::string::npos) << keys->stdout_data;
}

TEST_F(SshAddAsks, AnAskerThatHangsUpClosesTheDialogWithANotice) {
  auto adding = ssh_add({key_.string()});
  ASSERT_TRUE(pump_until([&] { return bench().askpass().open_prompt().has_value(); }));
  window_->type("half typed");
  // ssh_add() started a new session, so the kill reaches the whole group; were korvale left alive,
  // it would still be waiting for the answer.
  ASSERT_TRUE(adding.kill());  // ssh-add and the korvale it runs
  (void)adding.wait();
  ASSERT_TRUE(pump_until([&] { return !bench().askpass().open_prompt().has_value(); }));
  const std::string expected = "The password dialog for askpass-box closed: nobody was waiting for it any more";
  const auto& view = bench().canvas_view();
  // The notice is read from the canvas view if there is one, otherwise from the workbench, which
  // holds it as pending.
  const std::optional<std::string> shown = view ? view->notice().text() : bench().pending_notice();
  EXPECT_EQ(shown, expected);
  EXPECT_FALSE(bench().askpass().server()->waiting("any"));
}

}  // namespace
