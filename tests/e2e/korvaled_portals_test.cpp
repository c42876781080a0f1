// Browser portals as a desktop and an agent meet them: the real korvaled
// drives the test browser for portal requests over the host wire, and for
// the korvale tool's portal verbs in an agent's terminal through the
// layer's bridge; both reach the same page of the same portal.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cdp/testing/browser_processes.h"
#include "cdp/testing/browser_rig.h"
#include "host_wire/body.h"
#include "korvaled/testing/test_client.h"
#include "platform/base64/base64.h"
#include "platform/sys/fd.h"
#include "platform/sys/process.h"
#include "test_support/test_support.h"

namespace {

using namespace std::chrono_literals;
using korvaled::testing::ServiceProcess;
using korvaled::testing::WireClient;
namespace fs = std::filesystem;
namespace hw = host_wire;
namespace body = host_wire::body;
namespace terminal = host_wire::terminal;
namespace op = bridge_wire::portal;
using Op = op::PortalOp;
using Reply = op::PortalReply;

const bool kProgramChosen = [] { return ::setenv("KORVALED_BIN", KORVALED_PROGRAM, 0) == 0; }();

const hw::bridge::LayerKey kLayer{"w", "c", "base"};
constexpr std::uint64_t kPortalNode = 5;
// Page work: a first operation starts the browser.
constexpr auto kPageWait = 90s;

hw::portal::PortalRef portal() { return {kLayer, kPortalNode}; }

std::optional<hw::StructuredError> error_of(const std::optional<hw::FrameBody>& answer) {
  if (!answer) return std::nullopt;
  const auto* response = std::get_if<body::Response>(&*answer);
  if (!response || !response->payload.error()) return std::nullopt;
  return *response->payload.error();
}

std::optional<Reply> reply_of(const std::optional<hw::FrameBody>& answer) {
  if (!answer) return std::nullopt;
  const auto* replied = std::get_if<body::PortalReplied>(&*answer);
  if (!replied) return std::nullopt;
  return replied->payload;
}

std::string text_of(const std::optional<Reply>& reply) {
  if (!reply) return "<no reply>";
  if (const auto* text = reply->get_if<Reply::Text>()) return text->text;
  return "<not a text reply>";
}

// The ref a snapshot gives the line holding `label`, "@e1" say.
std::string ref_on_line(const std::string& snapshot, const std::string& label) {
  std::istringstream lines(snapshot);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(label) == std::string::npos) continue;
    std::smatch found;
    if (std::regex_search(line, found, std::regex(R"(\[(@e[0-9]+)\])"))) return found[1];
  }
  return "";
}

op::PortalSelector css(std::string selector) { return op::PortalSelector::Css{std::move(selector)}; }
op::PortalSelector ref(const std::string& word) { return *op::PortalSelector::parse(word); }

// A listening TCP socket of this machine, from /proc/net/tcp and tcp6.
struct Listener {
  unsigned long inode = 0;
  std::uint16_t port = 0;
  bool v6 = false;
};

std::vector<Listener> listeners() {
  std::vector<Listener> out;
  for (const bool v6 : {false, true}) {
    std::istringstream table(test_support::read_file(v6 ? "/proc/net/tcp6" : "/proc/net/tcp").value_or(""));
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
      unsigned long inode = 0;
      if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode)) {
        continue;
      }
      const size_t colon = local.rfind(':');
      if (state != "0A" || colon == std::string::npos) continue;  // 0A: listening
      out.push_back({inode, static_cast<std::uint16_t>(std::stoul(local.substr(colon + 1), nullptr, 16)), v6});
    }
  }
  return out;
}

// The socket inodes the processes hold open.
std::set<unsigned long> socket_inodes(const std::vector<pid_t>& pids) {
  std::set<unsigned long> out;
  for (const pid_t pid : pids) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
      const std::string target = fs::read_symlink(entry.path(), ec).string();
      if (!ec && target.starts_with("socket:[")) out.insert(std::stoul(target.substr(8)));
    }
  }
  return out;
}

// A user that is not this one, made for the test when there is none: its
// uid, or nothing when none can be had.
std::optional<uid_t> other_user() {
  constexpr const char* kName = "korvale-probe";
  if (const passwd* found = ::getpwnam(kName)) return found->pw_uid;
  sys::Command add;
  add.program = "useradd";
  add.args = {"--system", "--no-create-home", "--shell", "/usr/sbin/nologin", kName};
  add.env["PATH"] = "/usr/sbin:/usr/bin:/sbin:/bin";
  (void)sys::run(add);
  if (const passwd* found = ::getpwnam(kName)) return found->pw_uid;
  return std::nullopt;
}

// As `uid`: whether any listening port on the loopback answers a DevTools
// version request (1), or the file can be read (2); 0 when neither.
int probe_as(uid_t uid, const std::vector<Listener>& ports, const fs::path& file) {
  // Everything is made before fork: the child only makes system calls.
  const std::string request = "GET /json/version HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  const std::string path = file.string();
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(uid)) != 0 || ::setuid(uid) != 0) ::_exit(9);
    if (const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) ::_exit(2);
    static char answer[65536];
    for (const Listener& listener : ports) {
      const int fd = ::socket(listener.v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) continue;
      sockaddr_in v4{};
      sockaddr_in6 v6{};
      v4.sin_family = AF_INET;
      v4.sin_port = htons(listener.port);
      v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      v6.sin6_family = AF_INET6;
      v6.sin6_port = htons(listener.port);
      v6.sin6_addr = in6addr_loopback;
      const int connected = listener.v6 ? ::connect(fd, reinterpret_cast<sockaddr*>(&v6), sizeof v6)
                                        : ::connect(fd, reinterpret_cast<sockaddr*>(&v4), sizeof v4);
      if (connected == 0 && ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) > 0) {
        size_t have = 0;
        pollfd ready{fd, POLLIN, 0};
        while (have < sizeof answer - 1 && ::poll(&ready, 1, 1000) > 0) {
          const ssize_t got = ::recv(fd, answer + have, sizeof answer - 1 - have, 0);
          if (got <= 0) break;
          have += static_cast<size_t>(got);
        }
        if (::memmem(answer, have, "webSocketDebuggerUrl", 20) != nullptr) ::_exit(1);
      }
      ::close(fd);
    }
    ::_exit(0);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether a process of the group runs (zombies aside).
bool group_runs(pid_t group) { return !cdp::testing::browser_processes(group, "/no-such-profile").empty(); }

// The pixel size of a JPEG from its frame header; nothing when it has none.
std::optional<std::pair<std::uint32_t, std::uint32_t>> jpeg_size(const std::string& base64) {
  const auto bytes = base64::decode_strict(base64);
  if (!bytes || bytes->size() < 4 || static_cast<unsigned char>((*bytes)[0]) != 0xFF ||
      static_cast<unsigned char>((*bytes)[1]) != 0xD8) {
    return std::nullopt;
  }
  const auto at = [&](size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>((*bytes)[i])); };
  for (size_t i = 2; i + 9 < bytes->size();) {
    if (at(i) != 0xFF) return std::nullopt;
    const std::uint32_t marker = at(i + 1);
    const size_t length = (at(i + 2) << 8) | at(i + 3);
    // Start of frame, baseline or progressive: precision, height, width.
    if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
      return std::pair{(at(i + 7) << 8) | at(i + 8), (at(i + 5) << 8) | at(i + 6)};
    }
    i += 2 + length;
  }
  return std::nullopt;
}

class Portals : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!cdp::testing::have_chromium()) GTEST_SKIP() << "chromium is not installed";
    auto started = ServiceProcess::start(temp_ / "state", options());
    ASSERT_TRUE(started) << started.error();
    service_ = std::move(*started);
    desk_ = service_->attached("desk");
    ASSERT_TRUE(desk_);
  }

  // Every test ends its service by SIGTERM, and its browser goes with it.
  void TearDown() override {
    if (!service_) return;
    end_service();
    EXPECT_TRUE(test_support::wait_until([&] { return browser_pids().empty(); }))
        << "a browser process outlived the service";
    // Whatever the end left behind goes now, so no browser outlives the test.
    for (const pid_t pid : browser_pids()) ::kill(pid, SIGKILL);
  }

  korvaled::testing::ServiceOptions options() {
    korvaled::testing::ServiceOptions options;
    options.env = korvaled::testing::quiet_env();
    options.env["KORVALE_BROWSER"] = cdp::testing::sandboxless_browser(temp_ / "bin").string();
    return options;
  }

  fs::path profile() const { return service_->state_dir() / "browser"; }

  // The processes running on this service's browser profile.
  std::vector<pid_t> browser_pids() const { return cdp::testing::browser_processes(0, profile()); }

  // The browser's renderer processes: a page closed takes its own with it.
  size_t renderer_count() const {
    size_t n = 0;
    for (const pid_t pid : browser_pids()) {
      const std::string command = test_support::read_file("/proc/" + std::to_string(pid) + "/cmdline").value_or("");
      // The browser rewrites its command lines: the switches may be joined by blanks.
      if (command.find("--type=renderer") != std::string::npos) ++n;
    }
    return n;
  }

  // The browser's main process: the service's child.
  pid_t browser_main() const;

  // The end of the service by SIGTERM, as a system's service manager ends it.
  void end_service() {
    if (service_->wait_exit(0ms)) return;
    ASSERT_EQ(::kill(service_->pid(), SIGTERM), 0);
    ASSERT_TRUE(service_->wait_exit(60s)) << "the service did not end";
  }

  std::optional<hw::FrameBody> input(Op operation, WireClient* client = nullptr) {
    auto& c = client ? *client : *desk_;
    return c.call(body::PortalInput{portal(), pages_.url("/hello"), std::move(operation)}, kPageWait);
  }

  std::optional<hw::portal::Frame> frame(WireClient& client, std::uint32_t max_width, bool separate = false,
                                         bool open = false) {
    auto answer = client.call(
        body::PortalFrame{hw::portal::FrameRequest{portal(), pages_.url("/hello"), open, max_width, separate}},
        kPageWait);
    if (!answer || !std::holds_alternative<body::PortalFrameData>(*answer)) return std::nullopt;
    return std::get<body::PortalFrameData>(*answer).payload;
  }

  // Navigates the portal to the test page `path`; its title.
  std::string navigate(const std::string& path) {
    auto reply = reply_of(input(Op::Navigate{pages_.url(path)}));
    if (!reply || !reply->get_if<Reply::Navigated>()) return "<not navigated>";
    return reply->get_if<Reply::Navigated>()->title;
  }

  test_support::TempDir temp_;
  cdp::testing::TestPages pages_;
  std::unique_ptr<ServiceProcess> service_;
  std::unique_ptr<WireClient> desk_;
};

TEST_F(Portals, ADeviceOperationIsRefusedWithoutStartingTheBrowser) {
  const auto error = error_of(input(Op::Swipe{css("#a"), css("#b")}));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, hw::ErrorCode::Internal);
  EXPECT_EQ(error->message, "swipe is not available on a browser portal");
  EXPECT_TRUE(browser_pids().empty());
  EXPECT_FALSE(fs::exists(profile()));
}

TEST_F(Portals, TheUserFillsClicksAndReadsAPage) {
  EXPECT_EQ(navigate("/form"), "Form");
  const std::string snapshot = text_of(reply_of(input(Op::Snapshot{})));
  const std::string name = ref_on_line(snapshot, "textbox \"Name\"");
  ASSERT_FALSE(name.empty()) << snapshot;

  EXPECT_TRUE(reply_of(input(Op::Fill{ref(name), "hello"})));
  EXPECT_TRUE(reply_of(input(Op::Click{css("#copy")})));
  EXPECT_EQ(text_of(reply_of(input(Op::Text{css("#out")}))), "hello");

  const auto refused = error_of(input(Op::Resize{99, 500}));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->message, "a portal is 100–8192 pixels on each side");

  // The user's pointer leaves no agent cursor on the page.
  EXPECT_EQ(text_of(reply_of(input(Op::Evaluate{"String(!!document.getElementById('__korvale_agent_cursor'))"}))),
            "false");
}

// The picture is scaled down to the asked width held within 64 to 2,048
// pixels; the frame's own width and height stay the page's viewport.
TEST_F(Portals, FramesAreJpegsHeldWithinTheirWidthBounds) {
  EXPECT_EQ(navigate("/block"), "Block");
  ASSERT_TRUE(reply_of(input(Op::Resize{1280, 800})));
  struct Case {
    std::uint32_t asked;
    std::uint32_t image_width;
  };
  for (const Case c : {Case{10, 64}, Case{640, 640}, Case{10'000, 1280}}) {
    SCOPED_TRACE(c.asked);
    const auto got = frame(*desk_, c.asked);
    ASSERT_TRUE(got);
    ASSERT_TRUE(got->jpeg_base64);
    const auto size = jpeg_size(*got->jpeg_base64);
    ASSERT_TRUE(size) << "not a JPEG";
    EXPECT_EQ(size->first, c.image_width);
    EXPECT_EQ(got->width, 1280u);
    EXPECT_EQ(got->height, 800u);
    EXPECT_EQ(got->title, "Block");
  }
  // A page wider than the largest frame is held to it.
  ASSERT_TRUE(reply_of(input(Op::Resize{3000, 800})));
  const auto wide = frame(*desk_, 10'000);
  ASSERT_TRUE(wide && wide->jpeg_base64);
  const auto size = jpeg_size(*wide->jpeg_base64);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->first, 2048u);
  EXPECT_EQ(wide->width, 3000u);
}

// A page as a portal opens it, never resized by anyone: each picture is no
// wider than asked, however the page came to be shown (its first page, a
// new tab, a popup the portal took).
TEST_F(Portals, APictureIsNoWiderThanAskedForAPageAsItOpened) {
  EXPECT_EQ(navigate("/block"), "Block");
  for (const std::uint32_t asked : {640u, 300u, 2048u}) {
    SCOPED_TRACE(asked);
    const auto got = frame(*desk_, asked);
    ASSERT_TRUE(got && got->jpeg_base64);
    const auto size = jpeg_size(*got->jpeg_base64);
    ASSERT_TRUE(size);
    EXPECT_LE(size->first, asked) << "the page is " << got->width << " wide";
    EXPECT_EQ(size->first, std::min(asked, got->width));
  }
}

TEST_F(Portals, PopupsGoToTheDriverAndAWatcherOnlySeesFrames) {
  auto watcher = service_->attached("watcher", hw::Access::ReadOnly);
  ASSERT_TRUE(watcher);
  EXPECT_EQ(navigate("/popup"), "Popup");
  // The driver asks for popups as separate targets; the watcher's frame
  // (asking the opposite) changes nothing.
  ASSERT_TRUE(frame(*desk_, 640, /*separate=*/true));
  ASSERT_TRUE(frame(*watcher, 640, /*separate=*/false));
  ASSERT_TRUE(reply_of(input(Op::Click{css("#open")})));

  const auto watched = frame(*watcher, 640);
  ASSERT_TRUE(watched);
  EXPECT_TRUE(watched->popups.empty()) << "a watching desktop took a popup";
  const auto refused = error_of(input(Op::Navigate{pages_.url("/form")}, watcher.get()));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, hw::ErrorCode::CapabilityUnavailable);
  EXPECT_EQ(refused->message, hw::kReadOnly);

  std::vector<hw::portal::Popup> popups;
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        if (auto seen = frame(*desk_, 640, true)) popups = seen->popups;
        return !popups.empty();
      },
      60s));
  ASSERT_EQ(popups.size(), 1u);
  EXPECT_EQ(popups[0].url, pages_.url("/form"));

  const auto unknown = error_of(desk_->call(body::PortalAdopt{portal(), "no-such-target"}, kPageWait));
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->code, hw::ErrorCode::NotFound);
  EXPECT_EQ(unknown->message, "no popup no-such-target is waiting");
}

// The parent of a process, from /proc/<pid>/stat; 0 when it is gone.
pid_t parent_of(pid_t pid) {
  const std::string stat = test_support::read_file("/proc/" + std::to_string(pid) + "/stat").value_or("");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(stat.substr(close + 1));
  char state = 0;
  pid_t parent = 0;
  rest >> state >> parent;
  return parent;
}

pid_t Portals::browser_main() const {
  for (const pid_t pid : browser_pids()) {
    if (parent_of(pid) == service_->pid()) return pid;
  }
  return 0;
}

TEST_F(Portals, ClosingAPortalClosesItsPageAndTheEndLeavesNoBrowser) {
  EXPECT_EQ(navigate("/hello"), "Hello");
  size_t before = 0;
  ASSERT_TRUE(test_support::wait_until([&] { return (before = renderer_count()) >= 1; }, 30s));
  ASSERT_FALSE(browser_pids().empty());

  auto closed = desk_->call(body::PortalClose{portal()}, kPageWait);
  ASSERT_TRUE(closed);
  ASSERT_TRUE(std::holds_alternative<body::Response>(*closed));
  EXPECT_TRUE(std::get<body::Response>(*closed).payload.is_ok());
  EXPECT_TRUE(test_support::wait_until([&] { return renderer_count() < before; }))
      << "the portal's page is still open";

  end_service();
  EXPECT_TRUE(test_support::wait_until([&] { return browser_pids().empty(); }))
      << "a browser process outlived the service";
}

// No other local user can drive the portal browser: it listens on no port
// (it is driven over its own descriptors), so nothing answers a DevTools
// request, and its profile is closed to them.
TEST_F(Portals, NoOtherUserReachesTheBrowser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make and become a second user";
  const auto other = other_user();
  ASSERT_TRUE(other) << "no second user could be made";
  EXPECT_EQ(navigate("/hello"), "Hello");
  const auto processes = browser_pids();
  ASSERT_FALSE(processes.empty());

  const auto held = socket_inodes(processes);
  for (const Listener& listener : listeners()) {
    EXPECT_FALSE(held.contains(listener.inode)) << "the browser listens on TCP port " << listener.port;
  }
  EXPECT_FALSE(fs::exists(profile() / "DevToolsActivePort"));
  ASSERT_TRUE(fs::exists(profile() / "Local State"));
  // Only the ports the service and its browser hold are asked: other
  // tests' servers on the loopback must not hear a stranger's request.
  auto ours = processes;
  ours.push_back(service_->pid());
  const auto ours_held = socket_inodes(ours);
  std::vector<Listener> asked;
  for (const Listener& listener : listeners()) {
    if (ours_held.contains(listener.inode)) asked.push_back(listener);
  }
  EXPECT_EQ(probe_as(*other, asked, profile() / "Local State"), 0)
      << "1: a port answered as DevTools; 2: the profile was readable";
  EXPECT_EQ(navigate("/form"), "Form") << "the portal works on";
}

// What the browser writes in its profile is the service user's alone.
TEST_F(Portals, TheProfileIsPrivate) {
  EXPECT_EQ(navigate("/form"), "Form");
  EXPECT_TRUE(reply_of(input(Op::Fill{css("#name"), "hello"})));
  std::vector<std::string> open;
  size_t seen = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(profile(), ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    struct stat info{};
    if (::lstat(it->path().c_str(), &info) != 0 || S_ISLNK(info.st_mode)) continue;
    ++seen;
    if ((info.st_mode & 077) != 0) open.push_back(it->path().string());
  }
  EXPECT_GT(seen, 10u);
  EXPECT_TRUE(open.empty()) << open.size() << " open to others, such as " << (open.empty() ? "" : open.front());
}

// The service's end takes the browser's whole group with it before the
// service is gone; a service that is killed outright leaves none either,
// as the browser ends with its pipe.
TEST_F(Portals, NoBrowserOutlivesTheService) {
  for (const int signal : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(signal);
    if (signal == SIGKILL) {
      desk_.reset();
      auto restarted = ServiceProcess::start(temp_ / "state-again", options());
      ASSERT_TRUE(restarted) << restarted.error();
      service_ = std::move(*restarted);
      desk_ = service_->attached("desk");
      ASSERT_TRUE(desk_);
    }
    EXPECT_EQ(navigate("/hello"), "Hello");
    const pid_t main = browser_main();
    ASSERT_NE(main, 0) << "no browser process is the service's child";
    ASSERT_TRUE(group_runs(main));
    ASSERT_EQ(::kill(service_->pid(), signal), 0);
    ASSERT_TRUE(service_->wait_exit(60s)) << "the service did not end";
    if (signal == SIGTERM) {
      EXPECT_FALSE(group_runs(main)) << "the browser's group outlived the service's end";
    } else {
      EXPECT_TRUE(test_support::wait_until([&] { return !group_runs(main); }, 30s))
          << "the browser outlived a killed service";
    }
    EXPECT_TRUE(test_support::wait_until([&] { return browser_pids().empty(); }, 30s));
  }
}

// A browser that ends on its own (a crash, a display gone) is reaped by the
// service at once, not kept dead until the next page; and a desktop that
// went away without a word leaves no browser behind the service's end.
TEST_F(Portals, ABrowserThatDiesIsReapedAndNoneOutlivesTheEndAfterADesktopCrash) {
  EXPECT_EQ(navigate("/hello"), "Hello");
  const pid_t service = service_->pid();
  const pid_t main = browser_main();
  ASSERT_NE(main, 0) << "no browser process is the service's child";

  ASSERT_EQ(::kill(main, SIGKILL), 0);
  EXPECT_TRUE(test_support::wait_until(
      [&] { return test_support::zombie_children(service).empty() && parent_of(main) != service; }, 30s))
      << "the dead browser is left unreaped";
  EXPECT_TRUE(test_support::wait_until([&] { return browser_pids().empty(); }, 30s))
      << "what the browser started outlived it";

  // The next frame starts the browser again.
  const auto again = frame(*desk_, 640, false, /*open=*/true);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->jpeg_base64);
  ASSERT_FALSE(browser_pids().empty());

  // The desktop is gone without closing anything; the end of the service
  // (TearDown) still takes every browser process with it.
  desk_.reset();
}

// ---- an agent's terminal on the layer, with the portal wired to it

class AgentPortals : public Portals {
 protected:
  void SetUp() override {
    Portals::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    hw::bridge::Topology topology;
    topology.layer = kLayer;
    topology.agents = {{1, "A", std::nullopt, "shell", false, std::nullopt}};
    topology.portals = {{kPortalNode, "Docs", pages_.url("/form"), std::nullopt}};
    topology.edges = {{1, kPortalNode, hw::bridge::ConnectionKind::Portal}};
    topology.revision = 1;
    ASSERT_TRUE(desk_->bridge_sync(topology));

    terminal::op::Create create;
    create.peer_id = "w:c:1";
    create.program = terminal::program::Command{"/bin/sh", {"-c", "echo SHELL-READY; exec /bin/sh -i"}};
    create.columns = 200;
    create.rows = 50;
    agent_ = desk_->open_attached(std::move(create));
    ASSERT_NE(agent_, 0u);
    ASSERT_TRUE(desk_->wait_output(agent_, "SHELL-READY"));
  }

  // Runs one `korvale portal` line in the agent's terminal; what it printed
  // before its end mark. The mark is made of two words joined by the shell,
  // so the echoed command line never holds it.
  std::string agent(const std::string& words) {
    const std::string mark = "DONE-" + std::to_string(++lines_);
    const std::string line = "korvale portal " + words + "; echo \"DONE\"-" + std::to_string(lines_) + "\r";
    const size_t from = desk_->output(agent_).size();
    auto written = desk_->terminal(terminal::op::Input{agent_, hw::Bytes(line), 0, false});
    if (!written) return "<not typed>";
    if (!desk_->wait_output(agent_, mark, kPageWait)) return "<no end mark>" + desk_->output(agent_);
    std::string out = desk_->output(agent_).substr(from);
    // From the end of the echoed line to the mark.
    const size_t echoed = out.find('\n');
    const size_t end = out.rfind(mark);
    if (echoed == std::string::npos || end == std::string::npos || end < echoed) return out;
    return out.substr(echoed + 1, end - echoed - 1);
  }

  std::uint64_t agent_ = 0;
  int lines_ = 0;
};

TEST_F(AgentPortals, AnAgentsPortalVerbsActOnTheSamePageAndShowItsCursor) {
  const std::string navigated = agent("navigate Docs " + pages_.url("/form"));
  EXPECT_NE(navigated.find("title: Form"), std::string::npos) << navigated;

  // The user, on the same portal, sees the page the agent opened.
  const auto info = reply_of(input(Op::Info{}));
  EXPECT_NE(text_of(info).find(pages_.url("/form")), std::string::npos) << text_of(info);
  EXPECT_EQ(text_of(reply_of(input(Op::Evaluate{"String(!!document.getElementById('__korvale_agent_cursor'))"}))),
            "false")
      << "navigating shows no cursor";

  const std::string snapshot = agent("snapshot Docs");
  const std::string name = ref_on_line(snapshot, "textbox \"Name\"");
  ASSERT_FALSE(name.empty()) << snapshot;
  EXPECT_NE(agent("fill Docs " + name + " hello").find("ok"), std::string::npos);
  EXPECT_NE(agent("click Docs '#copy'").find("ok"), std::string::npos);
  EXPECT_NE(agent("text Docs '#out'").find("hello"), std::string::npos);
  // The user reads what the agent wrote.
  EXPECT_EQ(text_of(reply_of(input(Op::Text{css("#out")}))), "hello");

  // The tool refuses the size itself, before the bridge is asked.
  const std::string refused = agent("resize Docs 99x500");
  EXPECT_NE(refused.find("between 100 and 8192, not 99x500"), std::string::npos) << refused;
  EXPECT_EQ(text_of(reply_of(input(Op::Evaluate{"String(!!document.getElementById('__korvale_agent_cursor'))"}))),
            "true")
      << "the agent's click shows its cursor";
}

}  // namespace
