/*
 * Sets up a throwaway sshd on a loopback port: the constructor makes keys, writes the files for
 * the chosen variant and starts the daemon, and the destructor ends what still runs and removes
 * the folder. Server and client meet through files under root_, so the switches for keys and trust
 * work by rewriting authorized_keys or known_hosts, which sshd and ssh read again for a new login.
 * The counts come from searching the daemon's log, which grows on across pause() and resume(). An
 * empty sshd_ means that no daemon runs.
 */
#include "host_client/testing/ssh_server.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/sys/fd.h"
#include "platform/sys/tcp.h"
#include "test_support/test_support.h"

namespace host_client::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A /proc file of a process that ends while it is read counts as empty.
std::string slurp(const fs::path& path) { return test_support::read_file(path).value_or(""); }

// Replaces the file whole. The mode is set after the write, so a file that was already there ends
// up with the same mode as a new one.
void put(const fs::path& path, const std::string& text,
         fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  fs::permissions(path, perms);
}

// The empty passphrase lets sshd and a batch-mode ssh load the key without asking. ssh-keygen puts
// the public half beside it as `key`.pub, which is what gets read later. It asks before it
// overwrites a key, so `key` must not exist yet.
void keygen(const fs::path& key) {
  sys::Command command{.program = "/usr/bin/ssh-keygen",
                       .args = {"-q", "-t", "ed25519", "-N", "", "-C", "korvale-test", "-f", key.string()}};
  command.timeout = 30s;
  auto out = sys::run(command);
  if (!out || !out->status.success()) {
    throw std::runtime_error("ssh-keygen failed: " + (out ? out->stderr_data : std::string("not started")));
  }
}

// A loopback port the kernel just handed out and nobody holds now.
std::uint16_t free_port() {
  auto listener = sys::tcp_listen_loopback(0);
  if (!listener) throw std::runtime_error("no free loopback port");
  return listener->port;
}

std::string user_name() {
  sys::Command command{.program = "/usr/bin/id", .args = {"-un"}};
  auto out = sys::run(command);
  // A run that failed gives an empty name and ends in the throw below. The line end has to go,
  // since the name is set inside lines of both configurations.
  std::string name = out ? out->stdout_data : "";
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
  if (name.empty()) throw std::runtime_error("who am I?");
  return name;
}

// The pids below `root` in the process tree, deepest last.
std::vector<pid_t> descendants(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  std::error_code ec;
  // With the error_code forms a failure to list /proc ends the walk with what was found so far,
  // and does not throw.
  for (auto it = fs::directory_iterator("/proc", ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const auto& entry = *it;
    const std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = slurp(entry.path() / "stat");
    // The command name stands in parentheses and may itself hold spaces or parentheses, so the
    // fields are read from after the last ')'. In "42 (a) b) S 7" that gives state S and parent 7.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
    children.emplace(ppid, std::stoi(name));
  }
  std::vector<pid_t> out;
  // `root` only seeds the walk and is not added itself, so a caller can kill the whole result and
  // keep `root` running.
  std::vector<pid_t> todo{root};
  while (!todo.empty()) {
    const pid_t at = todo.back();
    todo.pop_back();
    auto [from, to] = children.equal_range(at);
    for (auto it = from; it != to; ++it) {
      out.push_back(it->second);
      todo.push_back(it->second);
    }
  }
  return out;
}

// The running processes (zombies aside) with `text` in their arguments.
std::vector<pid_t> running_naming(const std::string& text) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (auto it = fs::directory_iterator("/proc", ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = slurp(it->path() / "stat");
    const auto close = stat.rfind(')');
    // After the last ')' come a space and the state letter, hence close + 2. A zombie is dead
    // already and SIGKILL does not remove it, so counting it would keep a caller waiting for
    // nothing.
    if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z') continue;
    if (slurp(it->path() / "cmdline").find(text) != std::string::npos) found.push_back(std::stoi(name));
  }
  return found;
}

// A far service a session started leaves the session's tree (it runs on
// when the link drops, as on a real machine), so stop() does not reach it:
// what runs with the far home, or names this server's folder, ends here.
void end_left_on_the_machine(const fs::path& root, const fs::path& remote_home) {
  const auto left = [&] {
    std::vector<pid_t> found = test_support::running_with("HOME=" + remote_home.string());
    for (const pid_t pid : running_naming(root.string())) {
      if (std::find(found.begin(), found.end(), pid) == found.end()) found.push_back(pid);
    }
    // This process is taken out whichever search found it, or the SIGKILL below would end the test
    // run.
    std::erase(found, ::getpid());
    return found;
  };
  std::vector<pid_t> running;
  // Each round searches again and kills what it finds, and only a round that finds nothing counts
  // as the end. A process forked between a search and its kills is so caught by the next round.
  const bool ended = test_support::wait_until([&] {
    running = left();
    for (const pid_t pid : running) ::kill(pid, SIGKILL);
    return running.empty();
  });
  if (!ended) std::fprintf(stderr, "ssh stand-in: %zu processes of the far side did not end\n", running.size());
}

}  // namespace

SshServer::SshServer(Variant variant, std::filesystem::path remote_home) {
  // mkdtemp writes the real name over the X's, so the pattern has to be a writable array and holds
  // the folder's path afterwards.
  char pattern[] = "/tmp/korvale-sshd-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("no temp folder");
  root_ = pattern;
  // Without a folder from the caller the home lies inside root_ and is removed with it.
  remote_home_ = remote_home.empty() ? root_ / "home" : std::move(remote_home);
  fs::create_directories(remote_home_);
  fs::create_directories(wrapper_dir());
  // sshd refuses to run as root without its privilege-separation folder.
  if (::geteuid() == 0 && !fs::exists("/run/sshd")) {
    fs::create_directories("/run/sshd");
    fs::permissions("/run/sshd", fs::perms::owner_all);
  }
  // The destructor does not run for an object whose constructor throws, so the catch below ends
  // the sshd and removes the folder itself.
  try {
    keygen(root_ / "host_key");
    keygen(root_ / "client_key");
    if (variant == Variant::WrongKey) keygen(root_ / "other_key");
    // A port can be taken between our look and sshd's bind: try a few.
    bool up = false;
    for (int attempt = 0; attempt < 5 && !up; ++attempt) {
      port_ = free_port();
      // The port stands in sshd_config, known_hosts and the client's configuration, so a new port
      // means writing them all again.
      write_files(variant);
      up = start_sshd();
    }
    if (!up) throw std::runtime_error("sshd did not start: " + log());
    if (variant == Variant::NothingListens) {
      // Keep the files, but name a port nobody listens on.
      stop();
      port_ = free_port();
      write_files(variant);
    }
  } catch (...) {
    stop();
    std::error_code ec;
    fs::remove_all(root_, ec);
    throw;
  }
}

// The order matters: stop() finds processes through the tree below the sshd, the sweep then finds
// those that left it, and the folder goes last, when they can no longer write to it.
SshServer::~SshServer() {
  stop();
  end_left_on_the_machine(root_, remote_home_);
  std::error_code ec;
  fs::remove_all(root_, ec);
}

// Needs the keys made and port_ set. It replaces each file it writes, so it can run again for
// another port.
void SshServer::write_files(Variant variant) {
  const std::string authorised = slurp(root_ / (variant == Variant::WrongKey ? "other_key.pub" : "client_key.pub"));
  std::string extra_config;
  // ForceCommand runs in place of what the client asked for, after the login was accepted, so such
  // a login still counts in logins().
  if (variant == Variant::DropsLinks) extra_config = "ForceCommand exit 1\n";
  if (variant == Variant::PrintsSshWords) {
    // 255 is also the status ssh gives for its own connection failures, so status and words
    // together look like a failed ssh.
    extra_config = "ForceCommand echo 'ssh: connect to host db.internal port 22: Connection refused' >&2; exit 255\n";
  }
  std::string log_level = "INFO";
  if (variant == Variant::BannerThenCloses) {
    put(root_ / "banner", "ssh: connect to host m2.example port 22: Connection refused\n");
    // The key lookup ends the connection's sshd, after the banner went out.
    extra_config = "Banner " + (root_ / "banner").string() +
                    "\nAuthorizedKeysCommand /bin/sh -c \"kill -9 $PPID\"\nAuthorizedKeysCommandUser " + user_name() +
                    "\n";
    log_level = "VERBOSE";
  }
  // An empty file matches no key, so the lookup cannot succeed here and goes to the key command
  // set above.
  put(root_ / "authorized_keys", variant == Variant::BannerThenCloses ? std::string() : authorised);
  // StrictModes is off because sshd otherwise refuses an authorized_keys file below a folder that
  // others can write to, as /tmp is.
  const std::string sshd_config = "Port " + std::to_string(port_) + "\n" +
                                  "ListenAddress 127.0.0.1\n"
                                  "HostKey " +
                                  (root_ / "host_key").string() + "\n" + "AuthorizedKeysFile " +
                                  (root_ / "authorized_keys").string() + "\n" + "PidFile " +
                                  (root_ / "sshd.pid").string() + "\n" +
                                  "StrictModes no\n"
                                  "PubkeyAuthentication yes\n"
                                  "PasswordAuthentication no\n"
                                  "KbdInteractiveAuthentication no\n"
                                  "UsePAM no\n"
                                  "PermitRootLogin prohibit-password\n"
                                  "PrintMotd no\n"
                                  "AcceptEnv none\n"
                                  "LogLevel " +
                                  log_level + "\nSetEnv HOME=" +
                                  remote_home_.string() + "\n" + extra_config;
  put(root_ / "sshd_config", sshd_config);

  const std::string host_key = slurp(root_ / "host_key.pub");
  // For a port other than 22, known_hosts names the host as [address]:port; a plain address would
  // not match. The public key file supplies the rest of the line, with its line end.
  put(known_hosts(), variant == Variant::UnknownHostKey ? "" : "[127.0.0.1]:" + std::to_string(port_) + " " + host_key);

  // IdentitiesOnly and IdentityAgent keep the keys of the user's agent from being offered, which
  // could change what a variant shows. UpdateHostKeys is off so that ssh does not add keys to
  // known_hosts by itself.
  const std::string client = "Host " + std::string(kHost) + "\n" +
                             "  HostName 127.0.0.1\n"
                             "  Port " +
                             std::to_string(port_) + "\n" + "  User " + user_name() + "\n" + "  IdentityFile " +
                             (root_ / "client_key").string() + "\n" +
                             "  IdentitiesOnly yes\n"
                             "  IdentityAgent none\n"
                             "  UserKnownHostsFile " +
                             known_hosts().string() + "\n" +
                             "  GlobalKnownHostsFile /dev/null\n"
                             "  UpdateHostKeys no\n"
                             "  LogLevel ERROR\n";
  put(client_config(), client);

  // The absolute path keeps the wrapper from finding itself, as its own folder comes first on
  // PATH.
  put(wrapper_dir() / "ssh", "#!/bin/sh\nexec /usr/bin/ssh -F '" + client_config().string() + "' \"$@\"\n",
      fs::perms::owner_all);
}

bool SshServer::start_sshd() {
  // -D keeps sshd in the foreground, so the child's pid is the listener's and its tree can be
  // walked. -e sends the log to stderr, which is the log file below.
  sys::Command command{.program = "/usr/sbin/sshd", .args = {"-D", "-e", "-f", (root_ / "sshd_config").string()}};
  command.stdout_mode = sys::OutputMode::Null;
  // Its log goes straight to the file rather than through a pipe: every
  // connection's sshd inherits it, and one that outlives the sshd would
  // keep a pipe open, and stop() waiting for its end, for as long as it runs.
  const sys::Fd log_file(::open((root_ / "sshd.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  if (!log_file.valid()) return false;
  command.stderr_mode = sys::OutputMode::Fd;
  command.stderr_fd = log_file.get();
  auto child = sys::Child::spawn(command);
  if (!child) return false;
  sshd_.emplace(std::move(*child));
  // Up when the port takes a connection; gone when sshd gave up (port taken).
  for (int i = 0; i < 1000; ++i) {
    if (sys::tcp_connect_loopback(port_, 200ms)) return true;
    auto done = sshd_->wait_for(10ms);
    if (done && *done) {
      // Cleared so that a later try, or resume(), does not take the ended process for a running
      // one.
      sshd_.reset();
      return false;
    }
  }
  stop();
  return false;
}

std::string SshServer::log() const { return slurp(root_ / "sshd.log"); }

std::size_t SshServer::logins() const {
  const std::string text = log();
  std::size_t count = 0;
  for (std::size_t at = text.find("Accepted publickey"); at != std::string::npos;
       at = text.find("Accepted publickey", at + 1)) {
    ++count;
  }
  return count;
}

// sshd writes these lines from LogLevel VERBOSE on, so at INFO the count stays 0.
std::size_t SshServer::connections() const {
  const std::string text = log();
  std::size_t count = 0;
  for (std::size_t at = text.find("Connection from "); at != std::string::npos;
       at = text.find("Connection from ", at + 1)) {
    ++count;
  }
  return count;
}

std::size_t SshServer::refused_logins() const {
  const std::string text = log();
  constexpr std::string_view kRefused = "Connection closed by authenticating user";
  std::size_t count = 0;
  for (std::size_t at = text.find(kRefused); at != std::string::npos; at = text.find(kRefused, at + 1)) ++count;
  return count;
}

std::string SshServer::path_with_wrapper() const {
  const char* path = std::getenv("PATH");
  return wrapper_dir().string() + ":" + (path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
}

void SshServer::take_the_clients_key() { put(root_ / "authorized_keys", slurp(root_ / "client_key.pub")); }

// Outside WrongKey no other_key.pub was made: slurp() then gives an empty text, and an empty
// authorized_keys refuses the client as well.
void SshServer::refuse_the_clients_key() { put(root_ / "authorized_keys", slurp(root_ / "other_key.pub")); }

void SshServer::end_sessions() {
  if (!sshd_) return;
  // The pids are a snapshot. A session that the sshd takes after the walk lives on, unless the
  // sshd is held first, as stop() does.
  for (const pid_t pid : descendants(sshd_->pid())) ::kill(pid, SIGKILL);
}

void SshServer::pause() { stop(); }

// A server that already runs counts as success. Nothing is written again, so a key taken or
// refused before the pause stays so.
bool SshServer::resume() { return sshd_ || start_sshd(); }

// Only the client's known_hosts changes; sshd keeps its key and needs no restart, and open
// connections go on.
void SshServer::change_host_key() {
  const fs::path trusted = root_ / "trusted_host_key";
  // Saved on the first call only: on a second one known_hosts already holds the stranger's key,
  // and copying it would lose the trusted line.
  if (!fs::exists(trusted)) fs::copy_file(known_hosts(), trusted);
  const fs::path stranger = root_ / "stranger_key";
  if (!fs::exists(stranger)) keygen(stranger);
  put(known_hosts(), "[127.0.0.1]:" + std::to_string(port_) + " " + slurp(stranger.string() + ".pub"));
}

void SshServer::restore_host_key() {
  const fs::path trusted = root_ / "trusted_host_key";
  // Without an earlier change_host_key() there is no saved copy, and known_hosts stays as it is.
  if (fs::exists(trusted)) put(known_hosts(), slurp(trusted));
}

void SshServer::stop() {
  if (!sshd_) return;
  // Held first, so that no connection it takes during the sweep below
  // leaves a child of it running on.
  (void)sshd_->signal(SIGSTOP);
  // Swept while the sshd still exists: once it is gone its children get another parent, and
  // descendants() would no longer find them.
  end_sessions();
  (void)sshd_->kill();
  (void)sshd_->wait();
  sshd_.reset();
}

}  // namespace host_client::testing
