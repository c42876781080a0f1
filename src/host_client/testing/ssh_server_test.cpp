/*
 * Runs the real ssh client against SshServer to check the login into the test's home, the words of
 * refused logins, and that destroying a server removes its folder and does not hang. Each case
 * makes a server of its own and, where it logs in, goes through the ssh() helper.
 */
#include "host_client/testing/ssh_server.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>

#include <fmt/format.h>

#include "platform/sys/process.h"

namespace host_client::testing {
namespace {

using namespace std::chrono_literals;

sys::Output ssh(const SshServer& server, std::vector<std::string> args) {
  sys::Command command{.program = "ssh"};
  // BatchMode makes ssh fail where it would ask, so no test hangs on a prompt. Strict checking
  // refuses an unknown host key, which the UnknownHostKey case rests on.
  command.args = {"-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=yes", "--", std::string(SshServer::kHost)};
  command.args.insert(command.args.end(), args.begin(), args.end());
  command.env["PATH"] = server.path_with_wrapper();
  command.timeout = 30s;
  auto out = sys::run(command);
  EXPECT_TRUE(out.has_value());
  return out ? *out : sys::Output{};
}

TEST(SshServer, LogsInThroughTheWrapperIntoTheTestHome) {
  SshServer server;
  const auto out = ssh(server, {"echo $HOME"});
  ASSERT_TRUE(out.status.success()) << out.stderr_data << server.log();
  EXPECT_EQ(out.stdout_data, server.remote_home().string() + "\n");
}

TEST(SshServer, VariantsAreRefused) {
  struct Case {
    SshServer::Variant variant;
    std::string words;
  };
  for (const Case& c : {Case{SshServer::Variant::WrongKey, "Permission denied"},
                        Case{SshServer::Variant::UnknownHostKey, "Host key verification failed"},
                        Case{SshServer::Variant::NothingListens, "Connection refused"}}) {
    SshServer server(c.variant);
    const auto out = ssh(server, {"true"});
    // ssh keeps 255 for its own failures; had the login worked, `true` would have given 0.
    EXPECT_EQ(out.status.code, 255) << c.words;
    EXPECT_NE(out.stderr_data.find(c.words), std::string::npos) << out.stderr_data;
  }
}

TEST(SshServer, RemovesItsFolderAndSessions) {
  std::filesystem::path root;
  {
    SshServer server;
    // The default home is the folder "home" inside the server's temporary folder, so its parent is
    // what must vanish.
    root = server.remote_home().parent_path();
    ASSERT_TRUE(ssh(server, {"true"}).status.success());
  }
  EXPECT_FALSE(std::filesystem::exists(root));
}

// Every connection's sshd inherits the listener's log. One that the sweep
// at the end missed (it was taken during it) must not keep the end waiting.
TEST(SshServer, EndsWhileSomethingOutsideItsTreeHoldsItsLogOpen) {
  auto server = std::make_unique<SshServer>();
  const auto pid = server->sshd_pid();
  ASSERT_TRUE(pid);
  // Opening this /proc entry opens the file behind sshd's stderr, its log, from a process outside
  // its tree.
  const int held = ::open(fmt::format("/proc/{}/fd/2", *pid).c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(held, 0) << std::strerror(errno);
  auto ended = std::async(std::launch::async, [&] { server.reset(); });
  // The result is taken before the descriptor closes. A future from std::async waits in its
  // destructor, so closing first gives a stuck end the chance to finish.
  const bool done = ended.wait_for(60s) == std::future_status::ready;
  ::close(held);
  EXPECT_TRUE(done) << "the end waited on the log";
}

}  // namespace
}  // namespace host_client::testing
