#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <charconv>
#include <fstream>
#include <thread>

#include <fmt/core.h>

#include "cdp/browser.h"
#include "cdp/browser_exit.h"
#include "cdp/message.h"
#include "platform/sys/spawn.h"
#include "platform/sys/tcp.h"

namespace cdp {

namespace {

constexpr std::string_view kPortFile = "DevToolsActivePort";
constexpr const char* kNames[] = {"google-chrome", "google-chrome-stable", "chromium", "chromium-browser",
                                  "microsoft-edge"};

bool is_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

std::string_view trimmed(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The port on the first line of the port file, when it is a decimal number
// from 0 to 65535 (a leading "+" allowed).
std::optional<std::uint16_t> read_port(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  std::string_view text = trimmed(line);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

bool port_alive(std::uint16_t port, std::chrono::milliseconds within) {
  return sys::tcp_connect_loopback(port, within).has_value();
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

// The fixed argument list. Two switches keep the browser from reaching out
// on its own (this host may refuse outside connections, and a portal page
// should be the only traffic). No switch allows other origins: the client
// sends no Origin header, and such a switch would let any local web page
// drive the browser.
std::vector<std::string> arguments(const std::filesystem::path& profile, const LaunchOptions& options) {
  std::vector<std::string> args = {
      "--remote-debugging-port=0",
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

void close_stale(std::uint16_t port) {
  if (!port_alive(port, std::chrono::milliseconds(500))) return;
  [&] {
    auto body = http_get(port);
    if (!body) return;
    auto address = message::debugger_address(*body, port);
    if (!address) return;
    auto page = Page::connect_raw(*address);
    if (!page) return;
    (void)page->call("Browser.close");
  }();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (port_alive(port, std::chrono::milliseconds(500)) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

Result<Browser> Browser::launch(const std::filesystem::path& program, const std::filesystem::path& profile,
                                const LaunchOptions& options) {
  std::error_code ec;
  std::filesystem::create_directories(profile, ec);
  // The profile keeps the pages' cookies and storage: this user's alone.
  if (!ec) std::filesystem::permissions(profile, std::filesystem::perms::owner_all, ec);
  if (ec) return std::unexpected(CdpError::connection(ec.message()));

  const auto port_file = profile / kPortFile;
  if (auto stale = read_port(port_file)) close_stale(*stale);
  std::filesystem::remove(port_file, ec);

  sys::Command command;
  // A bare name would be looked up along PATH: the program is a path.
  command.program = program.has_parent_path() ? program.string() : (std::filesystem::path(".") / program).string();
  command.args = arguments(profile, options);
  command.stdin_mode = sys::StdinMode::Null;
  command.stdout_mode = sys::OutputMode::Null;
  command.stderr_mode = sys::OutputMode::Null;
  // Its own group, so that ending it ends its helper processes too.
  command.group = sys::ProcessGroup::NewGroup;
  auto spawned = sys::spawn_process(command);
  if (!spawned) return std::unexpected(CdpError::launch(fmt::format("{}: {}", program.string(), spawned.error().text())));

  // From here on the Browser owns the process: every failure drops it,
  // which kills and reaps it.
  Browser browser(spawned->pid, BrowserExit::watch(spawned->pid, std::move(spawned->pidfd)));
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  for (;;) {
    if (auto port = read_port(port_file)) {
      browser.port_ = *port;
      browser.exit_->set_port(*port);
      return browser;
    }
    if (const auto status = browser.exit_->exited(); status && failed(*status)) {
      return std::unexpected(CdpError::launch(fmt::format("it exited ({})", status_text(*status))));
    }
    if (std::chrono::steady_clock::now() > deadline) return std::unexpected(CdpError::timeout("starting the browser"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

Browser::Browser(Browser&& other) noexcept
    : control_(std::move(other.control_)),
      pid_(std::exchange(other.pid_, -1)),
      port_(other.port_),
      exit_(std::move(other.exit_)) {
  other.control_.reset();
}

Browser& Browser::operator=(Browser&& other) noexcept {
  if (this != &other) {
    end();
    control_ = std::move(other.control_);
    other.control_.reset();
    pid_ = std::exchange(other.pid_, -1);
    port_ = other.port_;
    exit_ = std::move(other.exit_);
  }
  return *this;
}

Browser::~Browser() { end(); }

bool Browser::is_running() {
  if (pid_ < 0) return false;
  const auto status = exit_->exited();
  if (!status) return true;
  if (failed(*status)) return false;
  // A launcher that exited with success may have left the browser behind.
  return port_ > 0 && port_alive(port_, std::chrono::milliseconds(300));
}

void Browser::end() {
  if (pid_ < 0) return;
  if (exit_->exited()) {
    // The process we started is gone, but what it left may still listen.
    control_.reset();
    if (port_ > 0) close_stale(port_);
  }
  // The whole group: the browser's helper processes go with it.
  exit_->end();
  control_.reset();
  pid_ = -1;
}

}  // namespace cdp
