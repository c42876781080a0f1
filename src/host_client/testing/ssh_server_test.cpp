#include "host_client/testing/ssh_server.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/sys/process.h"

namespace host_client::testing {
namespace {

using namespace std::chrono_literals;

sys::Output ssh(const SshServer& server, std::vector<std::string> args) {
  sys::Command command{.program = "ssh"};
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
    EXPECT_EQ(out.status.code, 255) << c.words;
    EXPECT_NE(out.stderr_data.find(c.words), std::string::npos) << out.stderr_data;
  }
}

TEST(SshServer, RemovesItsFolderAndSessions) {
  std::filesystem::path root;
  {
    SshServer server;
    root = server.remote_home().parent_path();
    ASSERT_TRUE(ssh(server, {"true"}).status.success());
  }
  EXPECT_FALSE(std::filesystem::exists(root));
}

}  // namespace
}  // namespace host_client::testing
