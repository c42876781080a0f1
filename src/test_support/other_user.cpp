/*
 * Gives a test a peer with another user id: one class keeps a system account for its lifetime, the
 * other forks a child that becomes that account and holds TCP connections. The child reports its
 * connection count on one pipe, then blocks on a second until the write end is closed. Drop the
 * connections before the user, since userdel can refuse an account that still has a process.
 */
#include "test_support/other_user.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace test_support {

std::unique_ptr<OtherUser> OtherUser::make(std::string* why) {
  if (::geteuid() != 0) {
    *why = "needs root to make another user";
    return nullptr;
  }
  // The process id keeps names apart between test processes, the counter between calls in one
  // process.
  static std::atomic<int> made{0};
  const std::string name = "korvale-t" + std::to_string(::getpid()) + "-" + std::to_string(made++);
  const std::string command = "useradd --system --no-create-home --shell /usr/sbin/nologin " + name + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) {
    *why = "useradd could not make a user";
    return nullptr;
  }
  const passwd* entry = ::getpwnam(name.c_str());
  if (entry == nullptr) {
    *why = "the new user is not found";
    return nullptr;
  }
  return std::unique_ptr<OtherUser>(new OtherUser(name, entry->pw_uid, entry->pw_gid));
}

OtherUser::~OtherUser() { (void)std::system(("userdel " + name_ + " >/dev/null 2>&1").c_str()); }

std::unique_ptr<HeldConnections> HeldConnections::open(const OtherUser& user, const std::string& ip, uint16_t port,
                                                       int count, const std::string& first_bytes) {
  int ready[2];
  int done[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return nullptr;
  if (::pipe2(done, O_CLOEXEC) != 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    return nullptr;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  (void)::inet_pton(AF_INET, ip.c_str(), &address.sin_addr);
  const pid_t child = ::fork();
  if (child == 0) {
    // Only system calls from here on: the parent has threads.
    ::close(ready[0]);
    ::close(done[1]);
    // Set while still root, since raising the hard limit needs privilege; the 64 leave room for
    // descriptors other than the new sockets.
    const rlimit files{static_cast<rlim_t>(count) + 64, static_cast<rlim_t>(count) + 64};
    (void)::setrlimit(RLIMIT_NOFILE, &files);
    int opened = -1;
    // Groups and gid can be changed only with root's rights, so setuid must come last. If a step
    // fails, opened stays -1 and no connection is tried.
    if (::setgroups(0, nullptr) == 0 && ::setgid(user.gid()) == 0 && ::setuid(user.uid()) == 0) {
      for (opened = 0; opened < count; ++opened) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) break;
        if (!first_bytes.empty()) (void)!::send(fd, first_bytes.data(), first_bytes.size(), MSG_NOSIGNAL);
      }
    }
    (void)!::write(ready[1], &opened, sizeof opened);
    // The read returns when the pipe has no writer left; until then the sockets stay open, as only
    // the exit closes them.
    char byte = 0;
    (void)!::read(done[0], &byte, 1);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(done[0]);
  int opened = -1;
  // Blocks until the child has finished connecting. A child that dies early closes the pipe, and
  // the short read becomes -1.
  if (child < 0 || ::read(ready[0], &opened, sizeof opened) != static_cast<ssize_t>(sizeof opened)) opened = -1;
  ::close(ready[0]);
  if (child < 0) {
    ::close(done[1]);
    return nullptr;
  }
  return std::unique_ptr<HeldConnections>(new HeldConnections(child, done[1], opened));
}

HeldConnections::~HeldConnections() {
  ::close(done_fd_);
  // The child exits only after its read ends, so waiting before the close would hang.
  int status = 0;
  (void)::waitpid(child_, &status, 0);
}

}  // namespace test_support
