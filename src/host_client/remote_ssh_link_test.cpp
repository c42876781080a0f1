// The whole road to another machine through the real ssh and the test sshd:
// the real korvaled of this build provisioned into the remote home, started
// there with --proxy on its own state folder, attached, a terminal run, and
// the service ended with --end-service.
#include <gtest/gtest.h>
#include <signal.h>

#include <fmt/format.h>

#include <fstream>

#include "build_info/build_info.h"
#include "host_client/link_words.h"
#include "host_client/provision.h"
#include "host_client/remote_connect.h"
#include "host_client/remote_end.h"
#include "host_client/testing/local_service.h"
#include "host_client/testing/ssh_server.h"
#include "test_support/test_support.h"

namespace host_client::remote {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace hw = host_wire;
namespace terminal = host_wire::terminal;
using testing::SshServer;

const fs::path kProgram = KORVALED_PROGRAM;
const std::string kHost(SshServer::kHost);

// One sshd and one provisioned korvaled for every test here: uploading the
// debug build takes a while. Each test ends the far service it started.
class RemoteSshLink : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sshd_ = new SshServer();
    servers_ = new test_support::TempDir();
    std::error_code ec;
    fs::create_hard_link(kProgram, *servers_ / kServerX86, ec);
    if (ec) fs::copy_file(kProgram, *servers_ / kServerX86);
    test_support::ScopedEnv path("PATH", sshd_->path_with_wrapper());
    auto server = provision(shell(), server_binaries_in(servers_->path()), version());
    ASSERT_TRUE(server) << server.error().text() << sshd_->log();
    server_path_ = new std::string(*server);
  }
  static void TearDownTestSuite() {
    delete server_path_;
    delete servers_;
    delete sshd_;
  }

  void SetUp() override {
    ASSERT_NE(server_path_, nullptr);
    path_.emplace("PATH", sshd_->path_with_wrapper());
    far_.emplace(sshd_->remote_home() / ".local/share/korvale");
  }
  void TearDown() override {
    far_.reset();  // ends a far service left running
    path_.reset();
  }

  static HostShell shell() { return HostShell{HostShell::Ssh{kHost, std::nullopt, std::nullopt}}; }
  static std::string version() { return std::string(build_info::version()); }
  static sys::Command proxy() { return ssh_command(kHost, std::nullopt, *server_path_, std::nullopt).value(); }

  static SshServer* sshd_;
  static test_support::TempDir* servers_;
  static std::string* server_path_;
  std::optional<test_support::ScopedEnv> path_;
  std::optional<testing::LocalServiceFixture> far_;
};

SshServer* RemoteSshLink::sshd_ = nullptr;
test_support::TempDir* RemoteSshLink::servers_ = nullptr;
std::string* RemoteSshLink::server_path_ = nullptr;

TEST_F(RemoteSshLink, ProvisionedOnceAndLeftAloneAfter) {
  EXPECT_EQ(*server_path_, (sshd_->remote_home() / ".korvale/bin" / ("korvale-server-" + version())).string());
  EXPECT_EQ(test_support::mode_of(*server_path_), 0700u);
  EXPECT_EQ(sha256_file(*server_path_).value(), sha256_file(kProgram).value());
  const auto before = fs::last_write_time(*server_path_);
  auto again = provision(shell(), server_binaries_in(servers_->path()), version());
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(fs::last_write_time(*server_path_), before);
}

TEST_F(RemoteSshLink, ConnectsRunsATerminalAndEndsTheService) {
  auto session = connect_via_opts(proxy(), "desk", hw::Access::Writable, false, ConnectOpts{.own_group = true});
  ASSERT_TRUE(session) << session.error().text();
  EXPECT_EQ(session->version, version());

  terminal::op::Create create;
  create.peer_id = "w1:c1:1";
  create.program = terminal::program::LoginShell{};
  create.columns = 80;
  create.rows = 24;
  auto created = session->client->terminal(create);
  ASSERT_TRUE(created) << created.error().text();
  const auto id = std::get<terminal::result::Created>(*created).terminal_id;
  ASSERT_TRUE(session->client->terminal(terminal::op::Attach{id, std::nullopt}));
  ASSERT_TRUE(session->client->terminal(
      terminal::op::Input{id, hw::Bytes(std::string_view("echo \"$HOME\"-th\"\"ere\r")), 1, false}));
  const std::string wanted = sshd_->remote_home().string() + "-there\r\n";
  std::string output;
  while (output.find(wanted) == std::string::npos) {
    auto batch = session->records.recv_for(15s);
    ASSERT_TRUE(batch) << output;
    if (batch->terminal_id != id) continue;
    for (const auto& record : batch->items) {
      if (const auto* out = std::get_if<terminal::event::Output>(&record.event)) output.append(out->bytes.view());
    }
  }
  { auto dropped = std::move(*session); }

  // The far service runs on by itself; name it, then end exactly it.
  auto probe =
      end::run_end(end::end_service_command(kHost, std::nullopt, *server_path_, std::nullopt, std::nullopt).value(),
                   true, nullptr, 60s);
  ASSERT_TRUE(probe);
  auto running = end::last_end_line(probe->stdout_text);
  ASSERT_TRUE(running && std::holds_alternative<end::Running>(*running)) << probe->stdout_text << probe->stderr_text;
  const auto pid = std::get<end::Running>(*running).pid;
  EXPECT_EQ(std::get<end::Running>(*running).version, version());

  auto ended = end::run_end(end::end_service_command(kHost, std::nullopt, *server_path_, std::nullopt, pid).value(),
                            true, nullptr, 60s);
  ASSERT_TRUE(ended);
  EXPECT_EQ(end::last_end_line(ended->stdout_text), end::EndLine(end::Ended{})) << ended->stderr_text;
  EXPECT_TRUE(test_support::wait_until([&] { return ::kill(static_cast<pid_t>(pid), 0) != 0; }));
}

// A connect over its master: the probe of the server and the link itself
// go through the one login the master made, and the master ends with the
// link.
TEST_F(RemoteSshLink, AConnectThroughItsMasterTakesOneLogin) {
  test_support::TempDir sockets;
  const std::size_t before = sshd_->logins();
  auto master = open_master(kHost, std::nullopt, std::nullopt, sockets / "link", ConnectOpts{.own_group = true});
  ASSERT_TRUE(master) << master.error().text() << sshd_->log();
  const pid_t master_pid = master->guard.pid();
  HostShell through = shell();
  std::get<HostShell::Ssh>(through.where).through = master->socket;
  auto server = provision(through, server_binaries_in(servers_->path()), version());
  ASSERT_TRUE(server) << server.error().text();
  sys::Command link = proxy();
  use_connection(link, master->socket);
  auto session = connect_via_opts(link, "desk", hw::Access::Writable, false, ConnectOpts{.own_group = true});
  ASSERT_TRUE(session) << session.error().text();
  session->transport.then_end(std::move(master->guard));
  EXPECT_EQ(sshd_->logins(), before + 1) << sshd_->log();

  { auto dropped = std::move(*session); }
  EXPECT_NE(::kill(master_pid, 0), 0) << "the master outlived its link";
}

// A master that cannot log in fails with ssh's own words, before any login.
TEST(RemoteSshMaster, FailsWithSshsOwnWordsBeforeAnyLogin) {
  const struct {
    SshServer::Variant variant;
    std::string_view words;
  } cases[] = {
      {SshServer::Variant::NothingListens, "Connection refused"},
      {SshServer::Variant::WrongKey, "Permission denied ("},
  };
  for (const auto& c : cases) {
    SshServer sshd(c.variant);
    test_support::ScopedEnv path("PATH", sshd.path_with_wrapper());
    test_support::TempDir sockets;
    auto master = open_master(kHost, std::nullopt, std::nullopt, sockets / "link", ConnectOpts{.own_group = true});
    ASSERT_FALSE(master);
    EXPECT_NE(master.error().text().find(c.words), std::string::npos) << master.error().text();
    EXPECT_FALSE(master.error().after_login());
    EXPECT_FALSE(fs::exists(sockets / "link"));
  }
}

TEST_F(RemoteSshLink, IfRunningFindsNoServiceThere) {
  sys::Command command = proxy();
  command.args.emplace_back("--if-running");
  auto session = connect_via_opts(command, "desk", hw::Access::ReadOnly, false, ConnectOpts{.own_group = true});
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().kind(), ClientError::Kind::NoDaemon);
}

TEST(RemoteSshRefusal, EachFailureSaysWhyWithinTheTimeOut) {
  struct Case {
    SshServer::Variant variant;
    std::string words;
  };
  for (const auto& c : {Case{SshServer::Variant::WrongKey, "Permission denied"},
                        Case{SshServer::Variant::UnknownHostKey, "Host key verification failed"},
                        Case{SshServer::Variant::NothingListens, "Connection refused"}}) {
    SshServer sshd(c.variant);
    test_support::ScopedEnv path("PATH", sshd.path_with_wrapper());
    auto command = ssh_command(kHost, std::nullopt, "~/.korvale/bin/korvale-server-1", std::nullopt).value();
    auto session = connect_via_opts(command, "desk", hw::Access::Writable, false,
                                    ConnectOpts{.greeting_timeout = 45s, .own_group = true});
    ASSERT_FALSE(session);
    EXPECT_TRUE(session.error().text().starts_with("protocol error: the remote host closed the connection: "))
        << session.error().text();
    EXPECT_NE(session.error().text().find(c.words), std::string::npos) << session.error().text();
  }
}

// The fingerprint `ssh-keygen -lf` prints for a key file.
std::string fingerprint_of(const fs::path& key) {
  sys::Command command{.program = "/usr/bin/ssh-keygen", .args = {"-lf", key.string()}};
  command.timeout = 30s;
  const auto out = sys::run(command);
  if (!out || !out->status.success()) return "(no fingerprint)";
  const std::size_t from = out->stdout_data.find("SHA256:");
  if (from == std::string::npos) return "(no fingerprint)";
  return out->stdout_data.substr(from, out->stdout_data.find(' ', from) - from);
}

// A failed connect through the real ssh, in the words a person reads.
LinkWords words_of_connect(const SshServer& sshd) {
  test_support::ScopedEnv path("PATH", sshd.path_with_wrapper());
  auto command = ssh_command(kHost, std::nullopt, "~/.korvale/bin/korvale-server-1", std::nullopt).value();
  command.env["LC_ALL"] = "C";
  auto session = connect_via_opts(command, "desk", hw::Access::Writable, false,
                                  ConnectOpts{.greeting_timeout = 45s, .own_group = true});
  if (session) return {LinkWords::Kind::Unreachable, "connected"};
  return link_words(session.error(), kHost);
}

// The machine refuses this computer's key: told so, with the key ssh
// offered and what to do, never as a sign-in that nothing asks for.
TEST(RemoteSshWords, ARefusedKeyNamesTheKeyOffered) {
  SshServer sshd(SshServer::Variant::WrongKey);
  const fs::path key = sshd.client_config().parent_path() / "client_key";
  const LinkWords words = words_of_connect(sshd);
  EXPECT_EQ(words.kind, LinkWords::Kind::KeyRefused) << words.why;
  EXPECT_NE(words.why.find(fmt::format("{} refused this computer's key {} (ED25519 {})", kHost, key.string(),
                                       fingerprint_of(key.string() + ".pub"))),
            std::string::npos)
      << words.why;
  EXPECT_NE(words.why.find("~/.ssh/authorized_keys on " + kHost), std::string::npos) << words.why;
  EXPECT_EQ(words.why.find("waiting for sign-in"), std::string::npos) << words.why;
}

// The key the machine takes is locked with a pass phrase, and nothing can
// ask for it: the one login that waits on the user.
TEST(RemoteSshWords, ALockedKeyWaitsForASignIn) {
  SshServer sshd;
  const fs::path key = sshd.client_config().parent_path() / "client_key";
  sys::Command lock{.program = "/usr/bin/ssh-keygen", .args = {"-q", "-p", "-P", "", "-N", "a pass phrase", "-f",
                                                               key.string()}};
  lock.timeout = 30s;
  const auto locked = sys::run(lock);
  ASSERT_TRUE(locked && locked->status.success());
  const LinkWords words = words_of_connect(sshd);
  EXPECT_EQ(words.kind, LinkWords::Kind::SignIn) << words.why;
  EXPECT_TRUE(words.why.starts_with("waiting for sign-in to " + kHost + ": it takes the key " + key.string()))
      << words.why;
  EXPECT_NE(words.why.find("locked with a pass phrase"), std::string::npos) << words.why;
}

// The machine's host key is not the one this computer saved: the advice
// names the new key's fingerprint and ssh's own step to forget the old
// one, with the very file it is in.
TEST(RemoteSshWords, AChangedHostKeyGivesTheFingerprintAndTheStep) {
  SshServer sshd;
  test_support::TempDir other;
  sys::Command keygen{.program = "/usr/bin/ssh-keygen",
                      .args = {"-q", "-t", "ed25519", "-N", "", "-f", (other / "key").string()}};
  keygen.timeout = 30s;
  ASSERT_TRUE(sys::run(keygen));
  const std::string saved = test_support::read_file(other / "key.pub").value_or("");
  const std::string place = fmt::format("[127.0.0.1]:{}", sshd.port());
  {
    std::ofstream known(sshd.known_hosts(), std::ios::trunc);
    known << place << ' ' << saved;
  }
  const LinkWords words = words_of_connect(sshd);
  EXPECT_EQ(words.kind, LinkWords::Kind::KeyChanged) << words.why;
  const fs::path host_key = sshd.client_config().parent_path() / "host_key.pub";
  EXPECT_NE(words.why.find("should print " + fingerprint_of(host_key) + "."), std::string::npos) << words.why;
  EXPECT_NE(words.why.find(fmt::format("forget the old key here with ssh-keygen -f \"{}\" -R \"{}\", then try again.",
                                       sshd.known_hosts().string(), place)),
            std::string::npos)
      << words.why;
}

}  // namespace
}  // namespace host_client::remote
