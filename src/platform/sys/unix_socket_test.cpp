/*
 * Exercises listening, connecting and peer credentials on real sockets. Each test works in its own
 * temporary directory, so names cannot clash and leftover socket files go away with it. Several
 * tests connect before they accept, which works in one thread because the kernel queues the
 * connection once listen() has run.
 */
#include "platform/sys/unix_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/sys/pipe.h"

namespace sys {
namespace {

using namespace std::chrono_literals;

class UnixSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, since mkdtemp puts the chosen name over the X's in place.
    char pattern[] = "/tmp/korvale-sys-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
};

// The result holds the file type bits as well, so callers mask with 07777 to compare permissions.
mode_t mode_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0);
  return info.st_mode;
}

TEST_F(UnixSocketTest, SocketFileGetsExactlyTheAskedMode) {
  // With this umask bind alone would leave 0660 as 0600, so the wider modes pass only if the later
  // chmod puts the bits back.
  const mode_t old_umask = ::umask(0077);
  for (const mode_t mode : {0600, 0660, 0666, 0700}) {
    const std::string socket_path = path("mode-" + std::to_string(mode) + ".sock");
    auto listener = unix_listen(socket_path, mode);
    ASSERT_TRUE(listener) << listener.error().text();
    const mode_t got = mode_of(socket_path);
    EXPECT_TRUE(S_ISSOCK(got));
    EXPECT_EQ(got & 07777, mode) << std::oct << mode;
  }
  ::umask(old_umask);
}

TEST_F(UnixSocketTest, RoundTripAndPeerCredentialsOfOurOwnProcess) {
  const std::string socket_path = path("k.sock");
  auto listener = unix_listen(socket_path, 0600);
  ASSERT_TRUE(listener);
  auto client = unix_connect(socket_path, 5s);
  ASSERT_TRUE(client) << client.error().text();
  auto server = accept(listener->get());
  ASSERT_TRUE(server);

  ASSERT_TRUE(write_all(client->get(), "ping"));
  ::shutdown(client->get(), SHUT_WR);
  // The shutdown above marks the end of the data, which is what lets read_all finish while the
  // client is still open.
  EXPECT_EQ(read_all(server->get()).value(), "ping");

  for (const int fd : {server->get(), client->get()}) {
    auto peer = peer_credentials(fd);
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->pid, ::getpid());
    EXPECT_EQ(peer->uid, ::getuid());
    EXPECT_EQ(peer->gid, ::getgid());
  }
}

TEST_F(UnixSocketTest, PeerCredentialsNameAnotherProcess) {
  const std::string socket_path = path("other.sock");
  auto listener = unix_listen(socket_path, 0600);
  ASSERT_TRUE(listener);
  // A real client process: the credentials must be its pid, not ours.
  const pid_t client = ::fork();
  ASSERT_GE(client, 0);
  // The child leaves through _exit, so it never runs the fixture's teardown, which would delete
  // the directory under the parent.
  if (client == 0) {
    auto connection = unix_connect(socket_path, 30s);
    const bool sent = connection && write_all(connection->get(), "hello");
    ::_exit(sent ? 0 : 1);
  }
  // The limit keeps a child that never connects from hanging the test. The outer result tells of
  // an error, the inner one of a time-out.
  auto server = accept_for(listener->get(), 30s);
  ASSERT_TRUE(server);
  ASSERT_TRUE(server->has_value());
  auto peer = peer_credentials((*server)->get());
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer->pid, client);
  EXPECT_EQ(read_all((*server)->get()).value(), "hello");
  int status = 0;
  // The exit status carries the child's verdict on its own connect and write, and waiting for it
  // leaves no zombie.
  ASSERT_EQ(::waitpid(client, &status, 0), client);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(UnixSocketTest, AcceptForTimesOutWithNothing) {
  auto listener = unix_listen(path("idle.sock"), 0600);
  ASSERT_TRUE(listener);
  auto got = accept_for(listener->get(), 30ms);
  // Running out of time is not an error: the result is good but holds no connection.
  ASSERT_TRUE(got);
  EXPECT_FALSE(got->has_value());
}

TEST_F(UnixSocketTest, ConnectFailsAtOnceForMissingOrDeadSockets) {
  auto missing = unix_connect(path("missing.sock"), 5s);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code(), ENOENT);
  EXPECT_EQ(missing.error().call(), "connect " + path("missing.sock"));

  // Closing a listener leaves its file behind, which is how the block below makes a dead socket.
  const std::string dead = path("dead.sock");
  { auto listener = unix_listen(dead, 0600); }
  ASSERT_TRUE(std::filesystem::exists(dead));
  auto refused = unix_connect(dead, 5s);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), ECONNREFUSED);
}

TEST_F(UnixSocketTest, ConnectGivesUpOnAFullQueueAtItsTimeLimit) {
  const std::string socket_path = path("full.sock");
  // Backlog 0 takes one waiting connection; the next finds the queue full.
  auto listener = unix_listen(socket_path, 0600, 0);
  ASSERT_TRUE(listener);
  // Stays unaccepted, so it holds the only place until the acceptor takes it.
  auto first = unix_connect(socket_path, 5s);
  ASSERT_TRUE(first);
  const auto started = std::chrono::steady_clock::now();
  auto second = unix_connect(socket_path, 200ms);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().code(), ETIMEDOUT);
  // 50 ms of slack below the asked 200 ms, still enough to show that connect waited.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 150ms);

  // Room made while waiting lets a patient connect through.
  std::thread acceptor([&] {
    std::this_thread::sleep_for(50ms);
    auto taken = accept(listener->get());
    EXPECT_TRUE(taken);
  });
  auto patient = unix_connect(socket_path, 30s);
  EXPECT_TRUE(patient) << patient.error().text();
  // The thread uses listener by reference, so it must end before this scope does.
  acceptor.join();
}

TEST_F(UnixSocketTest, ReplacesAStaleSocketButNotALiveOneOrOtherFiles) {
  const std::string socket_path = path("s.sock");
  { auto stale = unix_listen(socket_path, 0600); }
  // Stays open as the live listener that the next call must not replace.
  auto fresh = unix_listen(socket_path, 0600);
  ASSERT_TRUE(fresh) << fresh.error().text();

  auto second = unix_listen(socket_path, 0600);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().code(), EADDRINUSE);
  // The live socket still works.
  EXPECT_TRUE(unix_connect(socket_path, 5s));

  const std::string regular = path("file");
  // The temporary stream closes, and so flushes, at the end of this statement.
  std::ofstream(regular) << "keep me";
  auto over_file = unix_listen(regular, 0600);
  ASSERT_FALSE(over_file);
  EXPECT_EQ(over_file.error().code(), EEXIST);
  std::ifstream kept(regular);
  std::string content;
  std::getline(kept, content);
  EXPECT_EQ(content, "keep me");
}

TEST_F(UnixSocketTest, OverlongPathsGiveAClearError) {
  // The directory name is 23 bytes, so the slash and 83 letters make 107; one more letter below
  // makes 108.
  const std::string longest = dir_ + "/" + std::string(kMaxUnixPathLength - dir_.size() - 1, 'a');
  ASSERT_EQ(longest.size(), kMaxUnixPathLength);
  EXPECT_TRUE(unix_listen(longest, 0600)) << "the longest allowed path must work";

  const std::string too_long = longest + "b";
  for (const Error& error : {unix_listen(too_long, 0600).error(), unix_connect(too_long, 1s).error()}) {
    EXPECT_EQ(error.code(), ENAMETOOLONG);
    EXPECT_NE(error.text().find("longer than 107 bytes"), std::string::npos) << error.text();
  }
  EXPECT_EQ(unix_listen("", 0600).error().code(), EINVAL);
}

}  // namespace
}  // namespace sys
