#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// Another local user for tests that need a peer not of this process's
// user: made with useradd when the test starts (as root only) and removed
// when dropped, and a child process of that user holding connections open.
namespace test_support {

class OtherUser {
 public:
  // Nothing when not root or when useradd fails; `why` says which.
  static std::unique_ptr<OtherUser> make(std::string* why);
  ~OtherUser();
  OtherUser(const OtherUser&) = delete;
  OtherUser& operator=(const OtherUser&) = delete;

  const std::string& name() const { return name_; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }

 private:
  OtherUser(std::string name, uid_t uid, gid_t gid) : name_(std::move(name)), uid_(uid), gid_(gid) {}
  std::string name_;
  uid_t uid_;
  gid_t gid_;
};

// A child process, run as `user`, that opens `count` TCP connections to
// `ip`:`port`, sends `first_bytes` on each, and holds them until dropped.
class HeldConnections {
 public:
  static std::unique_ptr<HeldConnections> open(const OtherUser& user, const std::string& ip, uint16_t port,
                                               int count, const std::string& first_bytes = "");
  ~HeldConnections();
  HeldConnections(const HeldConnections&) = delete;
  HeldConnections& operator=(const HeldConnections&) = delete;

  // How many connected; -1 when the child could not become the user.
  int opened() const { return opened_; }

 private:
  HeldConnections(pid_t child, int done_fd, int opened) : child_(child), done_fd_(done_fd), opened_(opened) {}
  pid_t child_;
  int done_fd_;
  int opened_;
};

}  // namespace test_support
