#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/sys/process.h"

// A private OpenSSH server on a loopback port, so tests reach a "remote
// machine" through the real `ssh` without touching the user's own ~/.ssh.
//
//   host_client::testing::SshServer sshd;
//   sys::Command cmd{.program = "ssh", .args = {"--", std::string(SshServer::kHost), "echo $HOME"}};
//   cmd.env["PATH"] = sshd.path_with_wrapper();
//   // prints sshd.remote_home()
//
// The server runs as the current user with a temporary host key, a
// temporary authorised key and `SetEnv HOME=<remote home>`, so the far
// side's home is a folder of the test. The client side is an `ssh` wrapper
// (`exec /usr/bin/ssh -F <config> "$@"`) in wrapper_dir(): put that folder
// first on PATH of whatever runs `ssh`. The config names the host alias
// kHost with its own identity and known-hosts file.
//
// Everything is made in the constructor (which throws std::runtime_error
// when sshd does not come up) and removed in the destructor: the sshd, its
// connection processes and whatever they started that is still their
// descendant, then the temporary folder. Not thread-safe; one per test.
namespace host_client::testing {

class SshServer {
 public:
  static constexpr std::string_view kHost = "korvale-test-remote";

  enum class Variant {
    Normal,
    // The server authorises a key other than the one the client offers.
    WrongKey,
    // The client's known-hosts file is empty: the host key is unknown.
    UnknownHostKey,
    // The client names a loopback port where nothing listens.
    NothingListens,
    // Every login is taken and its session ends at once, before anything
    // runs: a host that drops each link as it opens.
    DropsLinks,
    // Every login is taken and prints ssh's own words for a closed way
    // ("ssh: connect to host db.internal port 22: Connection refused"),
    // then ends: a login that runs ssh on to a host that is down.
    PrintsSshWords,
    // Its pre-login banner holds ssh's own words for a closed way ("ssh:
    // connect to host m2.example port 22: Connection refused"), and it
    // drops every connection before a login is taken.
    BannerThenCloses,
  };

  // `remote_home`, when given, is the far side's $HOME instead of a folder
  // of its own (the home of this side too: the machine is this computer).
  explicit SshServer(Variant variant = Variant::Normal, std::filesystem::path remote_home = {});
  ~SshServer();
  SshServer(const SshServer&) = delete;
  SshServer& operator=(const SshServer&) = delete;

  // The folder the far side sees as $HOME.
  const std::filesystem::path& remote_home() const { return remote_home_; }
  // The folder holding the `ssh` wrapper.
  std::filesystem::path wrapper_dir() const { return root_ / "bin"; }
  // wrapper_dir() first, then this process's PATH.
  std::string path_with_wrapper() const;
  std::filesystem::path client_config() const { return root_ / "ssh_config"; }
  std::filesystem::path known_hosts() const { return root_ / "known_hosts"; }
  std::uint16_t port() const { return port_; }
  // The listening sshd's process, while it runs.
  std::optional<pid_t> sshd_pid() const { return sshd_ ? std::optional<pid_t>(sshd_->pid()) : std::nullopt; }
  // What sshd printed so far (for a failing test's message).
  std::string log() const;
  // The logins sshd took so far.
  std::size_t logins() const;
  // The connections sshd was made so far (told by BannerThenCloses only).
  std::size_t connections() const;
  // The logins sshd refused so far: each client that gave up once its key
  // was refused.
  std::size_t refused_logins() const;

  // From now on logins with the client's own key are taken: a WrongKey
  // server whose user has mended its authorised keys.
  void take_the_clients_key();
  // From now on they are refused: the far user's keys changed.
  void refuse_the_clients_key();

  // Kills every process below the sshd (sessions and what they started
  // and left in their process tree), leaving the sshd itself running.
  void end_sessions();
  // Stops the sshd and everything below it, as stop() at the end does, and
  // starts it again on the same port with the same keys: the machine is
  // away in between. resume() is false when sshd did not come back.
  void pause();
  bool resume();
  // From now on the machine's host key is not the one the client trusts
  // (as if the machine's key had changed): ssh refuses the machine, until
  // restore_host_key() trusts its own key again. Connections made stay.
  void change_host_key();
  void restore_host_key();

 private:
  void write_files(Variant variant);
  bool start_sshd();
  void stop();

  std::filesystem::path root_;
  std::filesystem::path remote_home_;
  std::uint16_t port_ = 0;
  std::optional<sys::Child> sshd_;
};

}  // namespace host_client::testing
