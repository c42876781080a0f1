// Browser portals as a desktop and an agent meet them: the real korvaled
// drives the test browser for portal requests over the host wire, and for
// the korvale tool's portal verbs in an agent's terminal through the
// layer's bridge; both reach the same page of the same portal.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cdp/testing/browser_processes.h"
#include "cdp/testing/browser_rig.h"
#include "host_wire/body.h"
#include "korvaled/testing/test_client.h"
#include "platform/base64/base64.h"
#include "platform/sys/fd.h"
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

// A GET on 127.0.0.1 answered in full; empty when nothing answers.
std::string loopback_get(std::uint16_t port, const std::string& path) {
  sys::Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return "";
  timeval limit{10, 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return "";
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  (void)!::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL);
  // The browser keeps the connection open: the answer ends with its length.
  std::string answer;
  char buffer[4096];
  for (;;) {
    const size_t head = answer.find("\r\n\r\n");
    if (head != std::string::npos) {
      std::smatch length;
      const std::string header = answer.substr(0, head);
      if (std::regex_search(header, length, std::regex(R"((?:^|\r\n)[Cc]ontent-[Ll]ength: *([0-9]+))")) &&
          answer.size() >= head + 4 + std::stoul(length[1])) {
        break;
      }
    }
    const ssize_t got = ::recv(fd.get(), buffer, sizeof buffer, 0);
    if (got <= 0) break;
    answer.append(buffer, static_cast<size_t>(got));
  }
  return answer;
}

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

size_t count_of(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

class Portals : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!cdp::testing::have_chromium()) GTEST_SKIP() << "chromium is not installed";
    korvaled::testing::ServiceOptions options;
    options.env = korvaled::testing::quiet_env();
    options.env["KORVALE_BROWSER"] = cdp::testing::sandboxless_browser(temp_ / "bin").string();
    auto started = ServiceProcess::start(temp_ / "state", options);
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

  fs::path profile() const { return service_->state_dir() / "browser"; }

  // The processes running on this service's browser profile.
  std::vector<pid_t> browser_pids() const { return cdp::testing::browser_processes(0, profile()); }

  std::optional<std::uint16_t> devtools_port() const {
    std::ifstream file(profile() / "DevToolsActivePort");
    int port = 0;
    if (!(file >> port) || port <= 0 || port > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(port);
  }

  // Page targets the browser lists; nothing when it does not answer.
  std::optional<size_t> page_count() const {
    const auto port = devtools_port();
    if (!port) return std::nullopt;
    const std::string list = loopback_get(*port, "/json/list");
    if (list.empty()) return std::nullopt;
    return count_of(list, "\"type\": \"page\"");
  }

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
  EXPECT_FALSE(fs::exists(profile() / "DevToolsActivePort"));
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

TEST_F(Portals, ClosingAPortalClosesItsPageAndTheEndLeavesNoBrowser) {
  EXPECT_EQ(navigate("/hello"), "Hello");
  std::optional<size_t> before;
  ASSERT_TRUE(test_support::wait_until([&] { return (before = page_count()) && *before >= 1; }, 30s));
  const auto browsers = browser_pids();
  ASSERT_FALSE(browsers.empty());

  auto closed = desk_->call(body::PortalClose{portal()}, kPageWait);
  ASSERT_TRUE(closed);
  ASSERT_TRUE(std::holds_alternative<body::Response>(*closed));
  EXPECT_TRUE(std::get<body::Response>(*closed).payload.is_ok());
  EXPECT_TRUE(test_support::wait_until([&] {
    const auto now = page_count();
    return now && *now < *before;
  })) << "the portal's page is still listed";

  const auto port = devtools_port();
  ASSERT_TRUE(port);
  end_service();
  EXPECT_TRUE(test_support::wait_until([&] {
    for (const pid_t pid : browsers) {
      if (::kill(pid, 0) == 0) return false;
    }
    return true;
  })) << "a browser process outlived the service";
  EXPECT_EQ(loopback_get(*port, "/json/version"), "") << "the browser still answers";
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

// A browser that ends on its own (a crash, a display gone) is reaped by the
// service at once, not kept dead until the next page; and a desktop that
// went away without a word leaves no browser behind the service's end.
TEST_F(Portals, ABrowserThatDiesIsReapedAndNoneOutlivesTheEndAfterADesktopCrash) {
  EXPECT_EQ(navigate("/hello"), "Hello");
  const pid_t service = service_->pid();
  pid_t main = 0;
  for (const pid_t pid : browser_pids()) {
    if (parent_of(pid) == service) main = pid;
  }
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
