// The hub against the real browser and the test pages: every test starts
// its own browser on a fresh profile and ends it.
#include <algorithm>
#include <array>
#include <filesystem>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <thread>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "cdp/testing/browser_rig.h"
#include "platform/base64/base64.h"
#include "portals/hub.h"
#include "portals/hub_state.h"
#include "test_support/test_support.h"

namespace portals {
namespace {

using Op = bridge_wire::portal::PortalOp;
using Reply = bridge_wire::portal::PortalReply;
using S = bridge_wire::portal::PortalSelector;
using namespace std::chrono_literals;

// Gone, or a zombie nobody reaped yet: either way no browser runs.
bool process_gone(pid_t pid) {
  const std::string text = test_support::read_file("/proc/" + std::to_string(pid) + "/stat").value_or("");
  if (text.empty()) return true;
  const size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// Exited, as its parent sees it, and not reaped yet.
bool exited(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// The width of a JPEG from its frame header.
std::optional<unsigned> jpeg_width(const std::string& jpeg) {
  for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(jpeg[k]); };
    if (b(i) == 0xFF && b(i + 1) >= 0xC0 && b(i + 1) <= 0xC2) return (b(i + 7) << 8) | b(i + 8);
  }
  return std::nullopt;
}

std::string text_of(const std::expected<Reply, PortalError>& result) {
  if (!result) return "error: " + result.error().message;
  if (const auto* text = result->get_if<Reply::Text>()) return text->text;
  return "(no text)";
}

class PortalBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!cdp::testing::have_chromium()) GTEST_SKIP() << "chromium is not installed";
    program_ = cdp::testing::sandboxless_browser(dir_.path());
    hub_.emplace(dir_ / "browser", program_);
  }
  void TearDown() override {
    if (!hub_) return;
    const auto pid = hub_->browser_pid();
    hub_.reset();
    if (pid) {
      EXPECT_TRUE(test_support::wait_until([&] { return process_gone(*pid); }, 30s));
    }
  }

  std::expected<Reply, PortalError> run(const std::string& key, Op op, bool as_agent = false) {
    return hub_->run_as(key, "", op, as_agent);
  }
  std::string evaluate(const std::string& key, const std::string& expression) {
    return text_of(run(key, Op::Evaluate{expression}));
  }
  // Clicks the link of a popup page and waits for the popup to be offered.
  std::vector<Popup> popups_after_click(const std::string& key) {
    hub_->set_separate(key, true);  // as the desktop does with every frame request
    EXPECT_TRUE(run(key, Op::Click{S::Css{"#open"}}));
    std::vector<Popup> offered;
    test_support::wait_until(
        [&] {
          hub_->set_separate(key, true);
          (void)hub_->frame(key, 50, 200);
          for (auto& popup : hub_->take_popups(key)) offered.push_back(popup);
          return !offered.empty();
        },
        30s, 50ms);
    return offered;
  }

  test_support::TempDir dir_;
  std::filesystem::path program_;
  cdp::testing::TestPages pages_;
  std::optional<PortalHub> hub_;
};

TEST_F(PortalBrowser, NavigateFillClickAndReadTheForm) {
  auto went = run("w:c:1", Op::Navigate{pages_.url("/form")});
  ASSERT_TRUE(went) << went.error().message;
  EXPECT_EQ(*went, (Reply{Reply::Navigated{pages_.url("/form"), "Form"}}));
  ASSERT_TRUE(run("w:c:1", Op::Fill{S::Css{"#name"}, "hello"}));
  ASSERT_TRUE(run("w:c:1", Op::Click{S::Css{"#copy"}}));
  EXPECT_EQ(text_of(run("w:c:1", Op::Text{S::Css{"#out"}})), "hello");

  auto missing = run("w:c:1", Op::Click{S::Css{"#nothing-here"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, PortalError::Kind::NotFound);
  EXPECT_EQ(run("w:c:1", Op::Resize{99, 500}).error(),
            PortalError::invalid("a portal is 100\u20138192 pixels on each side"));
  EXPECT_EQ(run("w:c:1", Op::Resize{500, 8193}).error().kind, PortalError::Kind::Invalid);
  EXPECT_EQ(*run("w:c:1", Op::Resize{800, 600}), (Reply{Reply::Viewport{800, 600}}));
  EXPECT_EQ(run("w:c:1", Op::Navigate{"file:///etc/passwd"}).error().kind, PortalError::Kind::Invalid);
  EXPECT_EQ(evaluate("w:c:1", "location.pathname"), "/form");
}

TEST_F(PortalBrowser, PageOperationsAnswerAsTheirRowsSay) {
  EXPECT_EQ(run("w:c:1", Op::Back{}).error(), PortalError::invalid("there is no page to go back to"));
  EXPECT_EQ(run("w:c:1", Op::Forward{}).error(), PortalError::invalid("there is no page to go forward to"));
  ASSERT_TRUE(run("w:c:1", Op::Navigate{pages_.url("/controls")}));
  EXPECT_EQ(text_of(run("w:c:1", Op::Select{S::Css{"#colour"}, "Green"})), "selected \"Green\"");
  ASSERT_TRUE(run("w:c:1", Op::Check{S::Css{"#agree"}, true}));
  EXPECT_EQ(evaluate("w:c:1", "String(document.querySelector('#agree').checked)"), "true");

  EXPECT_EQ(text_of(run("w:c:1", Op::Logs{})), "(no console output)");
  ASSERT_TRUE(run("w:c:1", Op::LogsStart{}));
  ASSERT_TRUE(run("w:c:1", Op::Evaluate{"console.log('one line'), 'x'"}));
  EXPECT_NE(text_of(run("w:c:1", Op::Logs{})).find("one line"), std::string::npos);

  ASSERT_TRUE(run("w:c:1", Op::Ua{"IOS"}));
  EXPECT_NE(evaluate("w:c:1", "navigator.userAgent").find("iPhone"), std::string::npos);
  EXPECT_EQ(run("w:c:1", Op::Ua{"netscape"}).error().kind, PortalError::Kind::Invalid);
  ASSERT_TRUE(run("w:c:1", Op::Ua{}));
  EXPECT_EQ(evaluate("w:c:1", "navigator.userAgent").find("iPhone"), std::string::npos);

  // Two bytes a character, 2 MiB in all: cut to 1 MiB on a character's edge.
  const std::string long_text = evaluate("w:c:1", "'\u00e9'.repeat(1 << 20)");
  ASSERT_TRUE(long_text.ends_with(kCapMark));
  EXPECT_EQ(long_text.size(), kCapBytes + kCapMark.size());

  auto shot = run("w:c:1", Op::Screenshot{});
  ASSERT_TRUE(shot) << shot.error().message;
  EXPECT_TRUE(base64::decode_strict(shot->get_if<Reply::Screenshot>()->png_base64)->starts_with("\x89PNG"));
  const std::string info = text_of(run("w:c:1", Op::Info{}));
  EXPECT_TRUE(info.starts_with("url: " + pages_.url("/controls") + "\ntitle: ")) << info;
  EXPECT_NE(info.find("\nviewport: 1440x900\nuser agent: "), std::string::npos) << info;
}

TEST_F(PortalBrowser, TheFirstNavigateLoadsOnlyItsOwnAddress) {
  auto went = hub_->run_as("w:c:1", pages_.url("/block"), Op::Navigate{pages_.url("/form")}, false);
  ASSERT_TRUE(went) << went.error().message;
  ASSERT_TRUE(hub_->run_as("w:c:3", "", Op::Navigate{pages_.url("/form")}, false));
  // As long a history as a portal without an address of its own.
  EXPECT_EQ(evaluate("w:c:1", "history.length"), evaluate("w:c:3", "history.length"));
  // Any other first operation loads the portal's address.
  ASSERT_TRUE(hub_->run_as("w:c:2", pages_.url("/block"), Op::Info{}, false));
  EXPECT_EQ(evaluate("w:c:2", "document.title"), "Block");
}

TEST_F(PortalBrowser, FramesAreJpegsNoWiderThanAskedAndSkippedWhileBusy) {
  auto framed = hub_->open_and_frame("w:c:1", pages_.url("/block"), 70, 320);
  ASSERT_TRUE(framed) << framed.error().message;
  ASSERT_TRUE(*framed);
  const auto jpeg = base64::decode_strict((*framed)->jpeg_base64);
  ASSERT_TRUE(jpeg);
  ASSERT_GE(jpeg->size(), 4u);
  EXPECT_EQ(static_cast<unsigned char>((*jpeg)[0]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>((*jpeg)[1]), 0xD8);
  const auto width = jpeg_width(*jpeg);
  ASSERT_TRUE(width);
  EXPECT_LE(*width, 320u);
  EXPECT_EQ((*framed)->title, "Block");
  auto again = hub_->frame("w:c:1", 70, 640);
  ASSERT_TRUE(again);
  EXPECT_LE(*jpeg_width(*base64::decode_strict(again->jpeg_base64)), 640u);
  EXPECT_FALSE(hub_->frame("w:c:unknown", 70, 640));
}

// The colour of a frame's pixel at a fraction of its width, halfway down.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
  std::array<int, 3> at(double fraction) const {
    const int x = std::clamp(static_cast<int>(fraction * width), 0, width - 1);
    const size_t i = (static_cast<size_t>(height / 2) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};
std::optional<Picture> decoded(const std::string& jpeg) {
  int w = 0, h = 0, n = 0;
  unsigned char* pixels = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(jpeg.data()),
                                                static_cast<int>(jpeg.size()), &w, &h, &n, 3);
  if (!pixels) return std::nullopt;
  Picture p{w, h, std::vector<unsigned char>(pixels, pixels + static_cast<size_t>(w) * h * 3)};
  stbi_image_free(pixels);
  return p;
}
// Which of the page's three colours a pixel is: 'g'reen band, 'r'ed
// half, 'b'lue half, or '?'.
char colour(std::array<int, 3> c) {
  if (c[1] > 150 && c[0] < 100 && c[2] < 100) return 'g';
  if (c[0] > 150 && c[1] < 100 && c[2] < 100) return 'r';
  if (c[2] > 150 && c[0] < 100 && c[1] < 100) return 'b';
  return '?';
}

// At every width the canvas asks for, up to the widest (a portal close to
// 1,600 pixels on screen), a frame holds the page once: the green band at
// the left edge, then red to the middle, then blue, and nothing repeated.
TEST_F(PortalBrowser, EveryFrameWidthHoldsThePageOnce) {
  ASSERT_TRUE(hub_->open_and_frame("w:c:1", pages_.url("/halves"), 90, 640));
  for (const std::uint32_t asked : {640u, 1024u, 1225u, 1300u, 1440u, 1600u}) {
    SCOPED_TRACE(asked);
    std::optional<cdp::Frame> frame;
    ASSERT_TRUE(test_support::wait_until([&] { return (frame = hub_->frame("w:c:1", 90, asked)).has_value(); }, 30s));
    const auto jpeg = base64::decode_strict(frame->jpeg_base64);
    ASSERT_TRUE(jpeg);
    const auto picture = decoded(*jpeg);
    ASSERT_TRUE(picture);
    EXPECT_LE(static_cast<std::uint32_t>(picture->width), asked);
    std::string seen;
    for (int step = 0; step < 40; ++step) {
      // A sample on an edge blends two colours: it tells nothing.
      const char c = colour(picture->at((step + 0.5) / 40));
      if (c != '?' && (seen.empty() || seen.back() != c)) seen += c;
    }
    EXPECT_EQ(seen, "grb") << "across the picture, " << picture->width << " by " << picture->height;
  }
}

TEST(PortalBrowserState, AFrameNeverWaitsForABusySlot) {
  if (!cdp::testing::have_chromium()) GTEST_SKIP() << "chromium is not installed";
  test_support::TempDir dir;
  cdp::testing::TestPages pages;
  PortalHub::State state(dir / "browser", cdp::testing::sandboxless_browser(dir.path()), std::nullopt, std::nullopt);
  ASSERT_TRUE(state.open_and_frame("w:c:1", pages.url("/block"), 60, 200));
  {
    Slot cell = state.slot("w:c:1");
    auto held = lock(cell->mutex);  // as an operation holds it
    EXPECT_FALSE(state.frame("w:c:1", 60, 200));
  }
  EXPECT_TRUE(state.frame("w:c:1", 60, 200));
  state.shutdown();
}

TEST_F(PortalBrowser, SeparatePopupsAreOfferedOnceAndAdopted) {
  ASSERT_TRUE(run("w:c:1", Op::Navigate{pages_.url("/popup")}));
  const auto offered = popups_after_click("w:c:1");
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_NE(offered[0].url.find("/form"), std::string::npos) << offered[0].url;
  (void)hub_->frame("w:c:1", 50, 200);
  EXPECT_TRUE(hub_->take_popups("w:c:1").empty());
  // The desktop's requests that ask for separate popups lapse before its
  // node is made, as they do on a busy machine: the offered popup stays
  // for the node, and the opener's portal does not take it back.
  hub_->set_separate("w:c:1", false);
  (void)hub_->frame("w:c:1", 50, 200);
  EXPECT_EQ(text_of(run("w:c:1", Op::Info{})).find("windows:"), std::string::npos);

  EXPECT_EQ(hub_->adopt("w:c:2", "NO-SUCH-TARGET").error(),
            PortalError::not_found("no popup NO-SUCH-TARGET is waiting"));
  ASSERT_TRUE(hub_->adopt("w:c:2", offered[0].target_id));
  EXPECT_EQ(evaluate("w:c:2", "location.pathname"), "/form");
  EXPECT_FALSE(hub_->closed_itself("w:c:2"));
  // The opener's portal shows its own page, with no popup window in it.
  EXPECT_EQ(evaluate("w:c:1", "location.pathname"), "/popup");
  EXPECT_EQ(text_of(run("w:c:1", Op::Info{})).find("windows:"), std::string::npos);
}

TEST_F(PortalBrowser, WithoutSeparatePopupsThePopupIsFollowedInPlace) {
  ASSERT_TRUE(run("w:c:1", Op::Navigate{pages_.url("/popup")}));
  ASSERT_TRUE(run("w:c:1", Op::Click{S::Css{"#open"}}));
  std::string info;
  EXPECT_TRUE(test_support::wait_until(
      [&] {
        info = text_of(run("w:c:1", Op::Info{}));
        return info.ends_with("\n\nwindows: 2 (a popup is open; this is the newest)");
      },
      30s, 50ms))
      << info;
  EXPECT_EQ(evaluate("w:c:1", "location.pathname"), "/form");
  EXPECT_TRUE(hub_->take_popups("w:c:1").empty());
}

TEST_F(PortalBrowser, AnAdoptedPopupThatClosesItselfIsReported) {
  pages_.add("/opens-closer", "<title>Opener</title><a id=open href=/closes target=_blank>open</a>");
  ASSERT_TRUE(run("w:c:1", Op::Navigate{pages_.url("/opens-closer")}));
  const auto offered = popups_after_click("w:c:1");
  ASSERT_EQ(offered.size(), 1u);
  ASSERT_TRUE(hub_->adopt("w:c:2", offered[0].target_id));
  EXPECT_FALSE(hub_->closed_itself("w:c:2"));
  (void)run("w:c:2", Op::Click{S::Css{"#bye"}});  // the page may go before the click answers
  EXPECT_TRUE(test_support::wait_until([&] { return hub_->closed_itself("w:c:2"); }, 30s, 50ms));
  EXPECT_FALSE(hub_->closed_itself("w:c:1"));

  // A second press, and the desktop asking for the next picture with the
  // node's address, as they come before the node is gone: neither opens the
  // address again in a page of its own, which no script could close.
  (void)run("w:c:2", Op::Click{S::Css{"#bye"}});
  auto asked = hub_->open_and_frame("w:c:2", pages_.url("/closes"), 50, 200);
  EXPECT_FALSE(asked && *asked) << "a picture of a page that closed itself";
  EXPECT_TRUE(hub_->closed_itself("w:c:2"));
  EXPECT_FALSE(run("w:c:2", Op::Evaluate{"1"})) << "an operation on a page that closed itself";
  EXPECT_TRUE(hub_->closed_itself("w:c:2"));
  // Closing the portal ends that: its next use opens its address again.
  (void)hub_->close("w:c:2");
  EXPECT_FALSE(hub_->closed_itself("w:c:2"));
  EXPECT_EQ(evaluate("w:c:2", "1 + 1"), "2");
}

TEST_F(PortalBrowser, TabsOpenSelectCloseAndStopAtTen) {
  ASSERT_TRUE(run("w:c:1", Op::Navigate{pages_.url("/form")}));
  EXPECT_EQ(text_of(run("w:c:1", Op::Tabs{})), "1 tab (this portal's own page)");
  EXPECT_EQ(*run("w:c:1", Op::TabNew{}), (Reply{Reply::Navigated{"about:blank", ""}}));
  EXPECT_EQ(text_of(run("w:c:1", Op::Tabs{})),
            "1. Form \u2014 " + pages_.url("/form") + "\n2.  \u2014 about:blank (shown)");
  auto hello = run("w:c:1", Op::TabNew{"  " + pages_.url("/hello") + " "});
  ASSERT_TRUE(hello) << hello.error().message;
  EXPECT_EQ(hello->get_if<Reply::Navigated>()->url, pages_.url("/hello"));
  // Operations act on the shown tab.
  EXPECT_EQ(evaluate("w:c:1", "location.pathname"), "/hello");
  EXPECT_EQ(hub_->tabs("w:c:1").active, 2u);
  EXPECT_EQ(hub_->tabs("w:c:1").tabs.size(), 3u);

  auto own = run("w:c:1", Op::TabSelect{0});
  ASSERT_TRUE(own);
  EXPECT_EQ(own->get_if<Reply::Navigated>()->title, "Form");
  EXPECT_EQ(evaluate("w:c:1", "location.pathname"), "/form");
  EXPECT_EQ(run("w:c:1", Op::TabSelect{3}).error(), PortalError::invalid("the portal has 3 tabs"));

  ASSERT_TRUE(run("w:c:1", Op::TabSelect{2}));
  EXPECT_EQ(*run("w:c:1", Op::TabClose{2}), (Reply{Reply::Done{}}));  // the shown one: the one before shows
  EXPECT_EQ(hub_->tabs("w:c:1").active, 1u);
  EXPECT_EQ(evaluate("w:c:1", "location.href"), "about:blank");

  for (int i = 0; i < 8; ++i) ASSERT_TRUE(run("w:c:1", Op::TabNew{})) << i;
  EXPECT_EQ(hub_->tabs("w:c:1").tabs.size(), 10u);
  EXPECT_EQ(run("w:c:1", Op::TabNew{}).error(), PortalError::invalid("a portal has at most 10 tabs"));
  EXPECT_EQ(hub_->tabs("w:c:1").tabs.size(), 10u);
}

TEST_F(PortalBrowser, NamedScopesShareStorageAndOwnOnesDoNot) {
  const std::string write = "localStorage.setItem('k', 'v1'); document.cookie = 'c=v2'; 'written'";
  const std::string read = "(localStorage.getItem('k') || '-') + '/' + document.cookie";
  hub_->set_scope("w:c:1", Scope{Scope::Named{"w"}});
  hub_->set_scope("w:c:2", Scope{Scope::Named{"w"}});
  ASSERT_TRUE(run("w:c:1", Op::Navigate{pages_.url("/hello")}));
  ASSERT_TRUE(run("w:c:2", Op::Navigate{pages_.url("/hello")}));
  EXPECT_EQ(evaluate("w:c:1", write), "written");
  EXPECT_EQ(evaluate("w:c:2", read), "v1/c=v2");

  ASSERT_TRUE(run("w:c:3", Op::Navigate{pages_.url("/hello")}));
  ASSERT_TRUE(run("w:c:4", Op::Navigate{pages_.url("/hello")}));
  EXPECT_EQ(evaluate("w:c:3", write), "written");
  EXPECT_EQ(evaluate("w:c:4", read), "-/");
  EXPECT_EQ(evaluate("w:c:1", read), "v1/c=v2");  // an own portal's storage is its own
}

TEST(PortalBrowserState, CloseClosesTheTargetInTheBrowser) {
  if (!cdp::testing::have_chromium()) GTEST_SKIP() << "chromium is not installed";
  test_support::TempDir dir;
  cdp::testing::TestPages pages;
  PortalHub::State state(dir / "browser", cdp::testing::sandboxless_browser(dir.path()), std::nullopt, std::nullopt);
  ASSERT_TRUE(state.run_as("w:c:1", pages.url("/hello"), Op::Info{}, false));
  ASSERT_TRUE(state.run_as("w:c:2", pages.url("/form"), Op::Info{}, false));
  const auto count = [&] {
    auto held = lock(state.browser_mutex);
    auto listed = state.browser->browser.pages();
    return listed ? listed->size() : size_t{999};
  };
  const size_t before = count();
  EXPECT_TRUE(state.close("w:c:1"));
  EXPECT_TRUE(test_support::wait_until([&] { return count() == before - 1; }, 30s, 50ms)) << count();
  EXPECT_FALSE(state.close("w:c:1"));
  EXPECT_EQ(state.run_as("w:c:2", "", Op::Evaluate{"location.pathname"}, false)->get_if<Reply::Text>()->text, "/form");
  state.shutdown();
}

TEST(PortalBrowserState, ALostPageAndAChangedScopeOpenThePageAgain) {
  if (!cdp::testing::have_chromium()) GTEST_SKIP() << "chromium is not installed";
  test_support::TempDir dir;
  cdp::testing::TestPages pages;
  PortalHub::State state(dir / "browser", cdp::testing::sandboxless_browser(dir.path()), std::nullopt, std::nullopt);
  ASSERT_TRUE(state.run_as("w:c:1", pages.url("/hello"), Op::Info{}, false));
  const auto live_target = [&] {
    Slot cell = state.slot("w:c:1");
    auto held = lock(cell->mutex);
    return cell->live ? cell->live->target : std::string();
  };
  const std::string first = live_target();
  {
    auto held = lock(state.browser_mutex);
    ASSERT_TRUE(state.browser->browser.close_page(first, std::nullopt));
  }
  // The page's connection is gone: the operation says so, the next one
  // opens the page again.
  std::expected<Reply, PortalError> lost;
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        lost = state.run_as("w:c:1", pages.url("/hello"), Op::Evaluate{"1"}, false);
        return !lost;
      },
      30s, 50ms));
  EXPECT_EQ(lost.error().kind, PortalError::Kind::Failed);
  auto again = state.run_as("w:c:1", pages.url("/hello"), Op::Evaluate{"location.pathname"}, false);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->get_if<Reply::Text>()->text, "/hello");
  const std::string second = live_target();
  EXPECT_NE(second, first);

  // Own to Default: the old page and its private context go.
  state.set_scope("w:c:1", Scope{Scope::Default{}});
  ASSERT_TRUE(state.run_as("w:c:1", pages.url("/hello"), Op::Info{}, false));
  EXPECT_NE(live_target(), second);
  {
    auto held = lock(state.browser_mutex);
    auto listed = state.browser->browser.pages();
    ASSERT_TRUE(listed);
    for (const auto& page : *listed) EXPECT_NE(page.target_id, second);
  }
  state.shutdown();
}

TEST_F(PortalBrowser, AChangedScopeClosesThePortalsTabs) {
  ASSERT_TRUE(run("w:c:1", Op::Navigate{pages_.url("/hello")}));
  ASSERT_TRUE(run("w:c:1", Op::TabNew{}));
  hub_->set_scope("w:c:1", Scope{Scope::Own{}});  // a first scope counts as a change
  EXPECT_EQ(text_of(run("w:c:1", Op::Tabs{})), "1 tab (this portal's own page)");
  EXPECT_EQ(evaluate("w:c:1", "location.pathname"), "/hello");
}

TEST_F(PortalBrowser, ShutdownLeavesNoBrowserAndTheNextOperationStartsOne) {
  ASSERT_TRUE(run("w:c:1", Op::Navigate{pages_.url("/hello")}));
  const auto pid = hub_->browser_pid();
  ASSERT_TRUE(pid);
  hub_->shutdown();
  EXPECT_FALSE(hub_->browser_pid());
  EXPECT_TRUE(test_support::wait_until([&] { return process_gone(*pid); }, 30s));
  ASSERT_TRUE(run("w:c:1", Op::Navigate{pages_.url("/form")}));
  EXPECT_NE(hub_->browser_pid(), pid);
}

TEST_F(PortalBrowser, AKilledBrowserIsStartedAgainByTheNextOperation) {
  ASSERT_TRUE(run("w:c:1", Op::Navigate{pages_.url("/hello")}));
  const auto pid = hub_->browser_pid();
  ASSERT_TRUE(pid);
  ASSERT_EQ(::kill(*pid, SIGKILL), 0);
  // Dead once its parent can see it exit (all of its threads gone), as the
  // hub asks, or reaped already by the browser's exit watcher. (A zombie
  // whose other threads still run is not dead yet.)
  const std::filesystem::path entry = "/proc/" + std::to_string(*pid);
  ASSERT_TRUE(test_support::wait_until([&] { return exited(*pid) || !std::filesystem::exists(entry); }, 30s));
  auto went = run("w:c:1", Op::Navigate{pages_.url("/form")});
  ASSERT_TRUE(went) << went.error().message;
  EXPECT_EQ(went->get_if<Reply::Navigated>()->title, "Form");
  EXPECT_NE(hub_->browser_pid(), pid);
}

TEST_F(PortalBrowser, OnlyAnAgentsClickShowsTheAgentCursor) {
  const std::string cursor = "String(!!document.getElementById('__korvale_agent_cursor'))";
  ASSERT_TRUE(run("w:c:1", Op::Navigate{pages_.url("/form")}, true));
  ASSERT_TRUE(run("w:c:1", Op::Click{S::Css{"#copy"}}, true));
  EXPECT_EQ(evaluate("w:c:1", cursor), "true");
  ASSERT_TRUE(run("w:c:2", Op::Navigate{pages_.url("/form")}, false));
  ASSERT_TRUE(run("w:c:2", Op::Click{S::Css{"#copy"}}, false));
  EXPECT_EQ(evaluate("w:c:2", cursor), "false");
}

TEST(PortalBrowserMissing, NoBrowserFoundIsTheNoBrowserError) {
  test_support::TempDir dir;
  std::filesystem::create_directories(dir / "empty");
  PortalHub hub(dir / "browser", std::nullopt, std::nullopt, (dir / "empty").string());
  auto result = hub.run_as("w:c:1", "", Op::Info{}, true);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), PortalError::failed(cdp::CdpError::no_browser().display()));
  EXPECT_FALSE(hub.browser_pid());
}

}  // namespace
}  // namespace portals
