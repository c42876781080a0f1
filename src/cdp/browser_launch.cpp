#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <thread>

#include <fmt/core.h>

#include "cdp/browser.h"
#include "cdp/browser_exit.h"
#include "cdp/browser_output.h"
#include "cdp/connection.h"
#include "cdp/message.h"
#include "platform/sys/error_text.h"
#include "platform/sys/folders.h"
#include "platform/sys/spawn.h"
#include "platform/sys/telling_line.h"

namespace cdp {

namespace {

// How long a browser that ended at its start is given to finish saying why.
constexpr std::chrono::milliseconds kLastWords{2000};
// The browser's lock on its profile: a symbolic link to "{host}-{pid}".
constexpr std::string_view kLockFile = "SingletonLock";
constexpr const char* kNames[] = {"google-chrome", "google-chrome-stable", "chromium", "chromium-browser",
                                  "microsoft-edge"};

bool is_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// "exit status: 1", "signal: 9 (SIGKILL)", as the launch error shows it.
std::string status_text(int status) {
  if (WIFEXITED(status)) return fmt::format("exit status: {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    const char* abbrev = sigabbrev_np(signal);
    std::string text = abbrev != nullptr ? fmt::format("signal: {} (SIG{})", signal, abbrev)
                                         : fmt::format("signal: {}", signal);
    if (WCOREDUMP(status)) text += " (core dumped)";
    return text;
  }
  return fmt::format("wait status {}", status);
}

bool failed(int status) { return !(WIFEXITED(status) && WEXITSTATUS(status) == 0); }

// The process the profile's lock names, when it runs on this host.
std::optional<pid_t> lock_holder(const std::filesystem::path& profile) {
  std::error_code ec;
  const std::string target = std::filesystem::read_symlink(profile / kLockFile, ec).string();
  if (ec) return std::nullopt;
  const std::size_t dash = target.rfind('-');
  if (dash == std::string::npos) return std::nullopt;
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0 || target.substr(0, dash) != host) return std::nullopt;
  const std::string_view digits = std::string_view(target).substr(dash + 1);
  pid_t pid = 0;
  const auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (err != std::errc() || end != digits.data() + digits.size() || pid <= 1) return std::nullopt;
  return pid;
}

// Whether the process is ours and runs a browser on the profile.
bool runs_on(pid_t pid, const std::filesystem::path& profile) {
  const std::string folder = fmt::format("/proc/{}", pid);
  struct stat info{};
  if (::stat(folder.c_str(), &info) != 0 || info.st_uid != ::geteuid()) return false;
  std::ifstream in(folder + "/cmdline", std::ios::binary);
  const std::string mark = "--user-data-dir=" + profile.string();
  for (std::string arg; std::getline(in, arg, '\0');) {
    if (arg == mark) return true;
  }
  return false;
}

bool alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

// The fixed argument list. The DevTools connection is the pipe on
// descriptors 3 and 4: no port, which any local user could reach. Two
// switches keep the browser from reaching out on its own (this host may
// refuse outside connections, and a portal page should be the only traffic).
std::vector<std::string> arguments(const std::filesystem::path& profile, const LaunchOptions& options) {
  std::vector<std::string> args = {
      "--remote-debugging-pipe",
      fmt::format("--user-data-dir={}", profile.string()),
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-default-apps",
      "--disable-extensions",
      "--disable-sync",
      "--mute-audio",
      "--password-store=basic",
      "--use-mock-keychain",
      "--disable-background-timer-throttling",
      "--disable-renderer-backgrounding",
      "--disable-backgrounding-occluded-windows",
      "--force-color-profile=srgb",
      "--disable-background-networking",
      "--disable-component-update",
      fmt::format("--window-size={},{}", options.width, options.height),
  };
  if (options.headless) args.emplace_back("--headless=new");
  args.emplace_back("about:blank");
  return args;
}

}  // namespace

Result<std::filesystem::path> find_browser(const std::optional<std::string>& korvale_browser,
                                           const std::optional<std::string>& path) {
  if (korvale_browser && is_file(*korvale_browser)) return std::filesystem::path(*korvale_browser);
  const std::string_view entries = path ? std::string_view(*path) : std::string_view();
  std::size_t start = 0;
  while (start <= entries.size()) {
    const std::size_t colon = std::min(entries.find(':', start), entries.size());
    const std::filesystem::path folder(entries.substr(start, colon - start));
    start = colon + 1;
    if (folder.empty() || folder.is_relative()) continue;
    for (const char* name : kNames) {
      if (is_file(folder / name)) return folder / name;
    }
  }
  return std::unexpected(CdpError::no_browser());
}

void close_stale(const std::filesystem::path& profile) {
  const auto pid = lock_holder(profile);
  if (!pid || !runs_on(*pid, profile)) return;
  ::kill(*pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (alive(*pid) && runs_on(*pid, profile) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (alive(*pid) && runs_on(*pid, profile)) ::kill(*pid, SIGKILL);
}

Browser::Browser(pid_t pid, std::unique_ptr<BrowserExit> exit, std::shared_ptr<Connection> connection, Waits waits)
    : pid_(pid), connection_(std::move(connection)), waits_(waits), exit_(std::move(exit)) {}

Result<Browser> Browser::launch(const std::filesystem::path& program, const std::filesystem::path& profile,
                                const LaunchOptions& options) {
  // The profile keeps the pages' cookies and storage: this user's alone,
  // and so is every folder made on the way to it.
  std::error_code ec;
  if (auto made = sys::make_folders(profile, sys::kPrivateFolderMode); !made) {
    return std::unexpected(CdpError::connection(made.error().message()));
  }
  std::filesystem::permissions(profile, std::filesystem::perms::owner_all, ec);
  if (ec) return std::unexpected(CdpError::connection(ec.message()));
  close_stale(profile);

  // The browser reads its commands on 3 and writes its messages on 4.
  int commands[2] = {-1, -1};
  int messages[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, commands) != 0) {
    return std::unexpected(CdpError::launch(fmt::format("the DevTools pipe: {}", sys::error_text(errno))));
  }
  sys::Fd to_browser(commands[0]);
  sys::Fd browser_reads(commands[1]);
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, messages) != 0) {
    return std::unexpected(CdpError::launch(fmt::format("the DevTools pipe: {}", sys::error_text(errno))));
  }
  sys::Fd from_browser(messages[0]);
  sys::Fd browser_writes(messages[1]);

  sys::Command command;
  // A bare name would be looked up along PATH: the program is a path.
  command.program = program.has_parent_path() ? program.string() : (std::filesystem::path(".") / program).string();
  command.args = arguments(profile, options);
  command.stdin_mode = sys::StdinMode::Null;
  command.stdout_mode = sys::OutputMode::Null;
  // Read for as long as it runs: when it will not start, it says why there.
  command.stderr_mode = sys::OutputMode::Capture;
  command.extra_fds = {browser_reads.get(), browser_writes.get()};
  // Everything the browser writes in its profile is this user's alone too.
  command.umask = 077;
  // Its own session and group, so that ending it ends its helper processes
  // too, and no terminal of ours reaches it.
  command.group = sys::ProcessGroup::NewSession;
  auto spawned = sys::spawn_process(command);
  browser_reads.reset();
  browser_writes.reset();
  if (!spawned) return std::unexpected(CdpError::launch(fmt::format("{}: {}", program.string(), spawned.error().text())));

  // From here on the Browser owns the process: every failure drops it,
  // which ends and reaps it.
  auto connection = Connection::open(std::move(to_browser), std::move(from_browser));
  Browser browser(spawned->pid, BrowserExit::watch(spawned->pid, std::move(spawned->pidfd)), connection, options.waits);
  browser.output_ = BrowserOutput::read(std::move(spawned->stderr_pipe));
  browser.exit_->set_serving([weak = std::weak_ptr<Connection>(connection)] {
    auto alive = weak.lock();
    return alive && alive->is_open();
  });

  // Started once it answers; a program that is no browser ends or says
  // nothing.
  const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(options.timeout);
  Page probe = Page::over(connection, "", Waits{.reply = std::max(wait, std::chrono::milliseconds(1))});
  auto version = probe.call("Browser.getVersion");
  if (!version) {
    const auto ended = [&] { return browser.exit_->exited(); };
    // The pipe closes a moment before the process can be waited for.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!ended() && version.error().kind == CdpError::Kind::Connection && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (const auto status = ended()) {
      // Its own words: what it said before it ended, all of it once its
      // group (ended with it) lets go of the pipe.
      const auto why = sys::telling_line(browser.output_->said(kLastWords));
      return std::unexpected(
          CdpError::launch(fmt::format("it exited ({}){}", status_text(*status), why ? ": " + *why : "")));
    }
    if (version.error().kind == CdpError::Kind::Timeout) {
      return std::unexpected(CdpError::timeout("starting the browser"));
    }
    return std::unexpected(CdpError::launch(version.error().display()));
  }
  browser.version_ = {message::text_member(*version, "product").value_or(""),
                      message::text_member(*version, "userAgent").value_or("")};
  return browser;
}

Browser::Browser(Browser&& other) noexcept
    : control_(std::move(other.control_)),
      pid_(std::exchange(other.pid_, -1)),
      connection_(std::move(other.connection_)),
      waits_(other.waits_),
      version_(std::move(other.version_)),
      exit_(std::move(other.exit_)),
      output_(std::move(other.output_)) {
  other.control_.reset();
}

Browser& Browser::operator=(Browser&& other) noexcept {
  if (this != &other) {
    end();
    control_ = std::move(other.control_);
    other.control_.reset();
    pid_ = std::exchange(other.pid_, -1);
    connection_ = std::move(other.connection_);
    waits_ = other.waits_;
    version_ = std::move(other.version_);
    exit_ = std::move(other.exit_);
    output_ = std::move(other.output_);
  }
  return *this;
}

Browser::~Browser() { end(); }

bool Browser::is_running() {
  if (pid_ < 0) return false;
  const auto status = exit_->exited();
  if (!status) return connection_->is_open();
  if (failed(*status)) return false;
  // A launcher that exited with success may have left the browser behind.
  return connection_->is_open();
}

void Browser::end() {
  if (pid_ < 0) return;
  control_.reset();
  // The whole group: the browser's helper processes go with it.
  exit_->end();
  connection_.reset();
  pid_ = -1;
}

}  // namespace cdp
