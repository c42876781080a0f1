// Portal nodes on the desktop under Xvfb with a real korvaled driving a
// real headless browser: the node shows the page's picture, a click on the
// picture lands on the page at the mapped point, a page that closes itself
// takes its node along, and a popup becomes a portal node beside its
// parent. The pages come from a server of the test's own.
#include <signal.h>

#include <charconv>
#include <cstdlib>

#include "cdp/testing/browser_rig.h"
#include "host_client/endpoint.h"
#include "host_wire/portal.h"
#include "desktop_canvas.h"

namespace desktop_e2e {
namespace {

namespace portal = host_wire::portal;

// The processes whose command line names `text`, by pid.
std::vector<pid_t> processes_naming(const std::string& text) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    pid_t pid = 0;
    if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc{}) continue;
    const std::string cmdline = test_support::read_text(entry.path() / "cmdline");
    if (cmdline.find(text) != std::string::npos && pid != ::getpid()) found.push_back(pid);
  }
  return found;
}

bool is_block(uint32_t c) {
  const int r = (c >> 16) & 0xff, g = (c >> 8) & 0xff, b = c & 0xff;
  return std::abs(r - 200) < 24 && std::abs(g - 30) < 24 && std::abs(b - 160) < 24;
}

class DesktopPortal : public DesktopCanvas {
 protected:
  void SetUp() override {
    DesktopCanvas::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!cdp::testing::have_chromium()) GTEST_SKIP() << "chromium is not installed";
    fs::create_directories(dir_.path() / "bin");
    extra_env_.push_back("KORVALE_BROWSER=" + cdp::testing::sandboxless_browser(dir_.path() / "bin").string());
  }

  void TearDown() override {
    DesktopCanvas::TearDown();
    if (IsSkipped()) return;
    // The service ends the way a user's session ends it, and takes its
    // browser along.
    stop_desktop();
    const std::string profile = (state() / "browser").string();
    for (pid_t pid : processes_naming(state().string())) {
      const std::string exe = test_support::read_text(fs::path("/proc") / std::to_string(pid) / "comm");
      if (exe.starts_with("korvaled")) ::kill(pid, SIGTERM);
    }
    const bool gone = test_support::wait_until([&] { return processes_naming(profile).empty(); }, 60s);
    for (pid_t pid : processes_naming(profile)) ::kill(pid, SIGKILL);
    EXPECT_TRUE(gone) << "a browser outlived the service";
  }

  // A portal node showing `url`.
  static model::StoredNode portal_node(uint64_t id, std::string title, float x, float y, std::string url) {
    model::StoredNode n;
    n.id = NodeId{id};
    n.kind = model::NodeKind::Portal;
    n.title = std::move(title);
    n.x = x;
    n.y = y;
    n.width = 520;
    n.height = 420;
    n.portal_url = std::move(url);
    return n;
  }

  // A first run writes the canvas file; it is then made to hold `nodes`
  // and the desktop is started on it.
  std::optional<model::workspace::WorkspaceDocument> start_with(std::vector<model::StoredNode> nodes) {
    start_desktop();
    if (HasFatalFailure()) return std::nullopt;
    if (!add_terminal(60, 60)) {
      ADD_FAILURE() << "the canvas file was not written";
      return std::nullopt;
    }
    stop_desktop();
    auto doc = document();
    if (!doc) return std::nullopt;
    uint64_t next = doc->next_node_id;
    for (auto& n : nodes) {
      n.id = NodeId{next++};
    }
    doc->nodes = std::move(nodes);
    doc->connections.clear();
    doc->next_node_id = next;
    doc->viewport.origin_x = 0;
    doc->viewport.origin_y = 0;
    doc->viewport.zoom = 1;
    test_support::write_file(canvas_file_, json::write(*doc));
    start_desktop();
    if (HasFatalFailure()) return std::nullopt;
    return doc;
  }

  // What the host answers a watcher of its own for the page of a portal
  // node (`open`: opening it as the desktop does): its frame, or why there
  // is none; none before it can be asked.
  std::optional<std::expected<portal::Frame, host_client::ClientError>> host_answer(const model::StoredNode& node,
                                                                                    bool open = false) {
    if (!watcher_) {
      const host_client::endpoint::RuntimeFiles files{state() / "run"};
      auto endpoint = files.read_endpoint();
      auto token = files.read_token();
      if (!endpoint || !token) return std::nullopt;
      auto attached = host_client::HostClient::connect_as_within(endpoint->address, *token, "desktop-e2e-portal",
                                                                 hw::Access::ReadOnly, false, 30s);
      if (!attached) return std::nullopt;
      watcher_ = std::move(attached->client);
    }
    portal::FrameRequest request{
        portal::PortalRef{{entry_.storage_id, entry_.storage_canvas_id, "base"}, node.id.value},
        node.portal_url.value_or(""), open, 640, false};
    return watcher_->portal_frame(std::move(request));
  }
  // The page of a portal node as the host shows it to a watcher of its own.
  std::optional<portal::Frame> host_frame(const model::StoredNode& node) {
    auto answer = host_answer(node);
    if (!answer || !*answer) return std::nullopt;
    return std::move(**answer);
  }

  // The window point over page point (px, py) of the node's picture, for a
  // page of fw × fh pixels.
  ScreenPoint over_page(const model::workspace::WorkspaceDocument& doc, const model::StoredNode& node, float px,
                        float py, uint32_t fw, uint32_t fh) {
    const float w = node.width;
    const float h = w * static_cast<float>(fh) / static_cast<float>(fw);
    return at(doc, node.x + px / static_cast<float>(fw) * w, node.y + 56 + py / static_cast<float>(fh) * h);
  }

  // Waits for the host to report a page size for the node.
  std::optional<portal::Frame> sized_frame(const model::StoredNode& node) {
    std::optional<portal::Frame> frame;
    test_support::wait_until([&] { return (frame = host_frame(node)) && frame->width > 0 && frame->height > 0; },
                             90s);
    if (frame && frame->width == 0) return std::nullopt;
    return frame;
  }

  cdp::testing::TestPages pages_;
  std::shared_ptr<host_client::HostClient> watcher_;
};

// A browser that will not start: the portal says why in the browser's own
// words (here what Chromium says when started as root), not only that it
// exited.
TEST_F(DesktopPortal, ABrowserThatWillNotStartIsToldWithItsOwnWords) {
  const fs::path refusing = dir_.path() / "bin" / "refusing-browser";
  test_support::write_file(refusing,
                           "#!/bin/sh\n"
                           "echo '[3617:3617:0103/032305.978292:ERROR:content/browser/zygote_host/"
                           "zygote_host_impl_linux.cc:103] Running as root without --no-sandbox is not supported. "
                           "See https://crbug.com/638180.' >&2\n"
                           "exit 1\n");
  fs::permissions(refusing, fs::perms::owner_all);
  std::erase_if(extra_env_, [](const std::string& e) { return e.starts_with("KORVALE_BROWSER="); });
  extra_env_.push_back("KORVALE_BROWSER=" + refusing.string());
  auto doc = start_with({portal_node(0, "Docs", 20, 20, pages_.url("/hello"))});
  ASSERT_TRUE(doc);
  const model::StoredNode node = doc->nodes[0];
  const std::string words =
      "the browser did not start: it exited (exit status: 1): Running as root without --no-sandbox is not "
      "supported. See https://crbug.com/638180.";
  std::optional<std::expected<portal::Frame, host_client::ClientError>> answer;
  ASSERT_TRUE(test_support::wait_until([&] { return (answer = host_answer(node, true)) && !*answer; }, 90s))
      << "the host never answered the portal";
  ASSERT_TRUE(answer->error().host_error());
  EXPECT_EQ(answer->error().host_error()->words(), words);
  // The node says it where its page would be.
  const ScreenPoint top = in_window(at(*doc, node.x + 8, node.y + 60));
  const ScreenPoint bottom = in_window(at(*doc, node.x + node.width - 8, node.y + node.height - 8));
  const auto said = [&] {
    const e2e::Shot shot = x_->shot(window_);
    const uint32_t ground = shot.at(bottom.x - 2, bottom.y - 2);
    return shot.count(top.x, top.y, bottom.x, bottom.y, [&](uint32_t p) { return p != ground; }) > 200;
  };
  EXPECT_TRUE(test_support::wait_until(said, 60s)) << "the node shows no words";
  settled().save(fs::temp_directory_path() / "korvale_desktop_portal_browser_refused.ppm");
}

TEST_F(DesktopPortal, ThePagesPictureShowsInTheNodeAndAClickLandsAtTheMappedPoint) {
  // Where the page was pressed goes into its title.
  pages_.add("/where", "<!doctype html><title>none</title>"
                       "<body style=\"margin:0;height:100vh;background:rgb(30,160,200)\" "
                       "onmousedown=\"document.title='at '+event.clientX+','+event.clientY\"></body>");
  auto doc = start_with({portal_node(0, "Block", 20, 20, pages_.url("/block")),
                         portal_node(0, "Where", 580, 20, pages_.url("/where"))});
  ASSERT_TRUE(doc);
  const model::StoredNode block = doc->nodes[0];
  const model::StoredNode where = doc->nodes[1];

  // The block page's colour fills the node below its band, and nowhere else.
  const ScreenPoint top_left = in_window(at(*doc, block.x + 4, block.y + 60));
  const ScreenPoint bottom_right = in_window(at(*doc, block.x + block.width - 4, block.y + block.height - 4));
  e2e::Shot shot;
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        shot = x_->shot(window_);
        return shot.count(top_left.x, top_left.y, bottom_right.x, top_left.y + 100, is_block) > 5000;
      },
      120s))
      << "the block page's picture never showed";
  const ScreenPoint head = in_window(at(*doc, block.x, block.y));
  EXPECT_EQ(shot.count(head.x, head.y, bottom_right.x, head.y + 50, is_block), 0u) << "title bar and band";
  const ScreenPoint beside = in_window(at(*doc, block.x + block.width + 4, block.y));
  const ScreenPoint other = in_window(at(*doc, where.x - 8, where.y + where.height));
  EXPECT_EQ(shot.count(beside.x, beside.y, other.x, other.y, is_block), 0u) << "between the nodes";
  if (const char* keep = std::getenv("KORVALE_E2E_SHOT")) write_ppm(shot, keep);

  // A press on the second page at page point (300, 150).
  const auto frame = sized_frame(where);
  ASSERT_TRUE(frame) << "the host never sized the page";
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        const ScreenPoint mid = in_window(over_page(*doc, where, 40, 40, frame->width, frame->height));
        const uint32_t c = x_->shot(window_).at(mid.x, mid.y);
        return std::abs(static_cast<int>((c >> 8) & 0xff) - 160) < 24 && std::abs(static_cast<int>(c & 0xff) - 200) < 24;
      },
      120s))
      << "the second page's picture never showed";
  const ScreenPoint press = over_page(*doc, where, 300, 150, frame->width, frame->height);
  x_->click(press.x, press.y);
  std::string title;
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        auto now = host_frame(where);
        if (now) title = now->title;
        return title.starts_with("at ");
      },
      60s))
      << "the page saw no press; its title is \"" << title << "\"";
  int x = 0, y = 0;
  ASSERT_EQ(std::sscanf(title.c_str(), "at %d,%d", &x, &y), 2) << title;
  // One window pixel is more than one page pixel in a picture drawn smaller.
  const float slack = 2 + static_cast<float>(frame->width) / where.width;
  EXPECT_NEAR(x, 300, slack) << title;
  EXPECT_NEAR(y, 150, slack) << title;
}

TEST_F(DesktopPortal, APopupBecomesAPortalBesideItsParentAndLeavesWhenItsPageClosesItself) {
  // A page may close only a window that a page opened: the popup's.
  pages_.add("/opener", "<!doctype html><title>Opener</title>"
                        "<a id=open href=/closes target=_blank style=\"font-size:40px\">open</a>");
  auto doc = start_with({portal_node(0, "Links", 20, 20, pages_.url("/opener"))});
  ASSERT_TRUE(doc);
  const model::StoredNode links = doc->nodes[0];

  // The link at the page's top left, below the body's margin.
  const auto opener = sized_frame(links);
  ASSERT_TRUE(opener) << "the host never sized the page";
  const ScreenPoint link = over_page(*doc, links, 30, 30, opener->width, opener->height);
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        const ScreenPoint p = in_window(link);
        return x_->shot(window_).second_colour(p.x - 20, p.y - 20, p.x + 20, p.y + 20) > 20;
      },
      120s))
      << "the page's picture never showed";
  // A page the browser has only just shown can drop the first press it is
  // handed on a busy machine, as it would a user's: who sees nothing open
  // clicks again.
  std::optional<model::StoredNode> made;
  const auto popup_made = [&] {
    auto now = document();
    if (!now) return false;
    for (const auto& n : now->nodes) {
      if (n.kind == model::NodeKind::Portal && n.title == "Links #2") made = n;
    }
    return made.has_value();
  };
  bool opened = false;
  for (int press = 0; press < 6 && !opened; ++press) {
    x_->click(link.x, link.y);
    opened = test_support::wait_until(popup_made, 15s);
  }
  ASSERT_TRUE(opened) << "the popup did not become a portal";
  EXPECT_TRUE(made->portal_url && made->portal_url->ends_with("/closes")) << made->portal_url.value_or("");
  EXPECT_EQ(made->width, 720);
  EXPECT_EQ(made->height, 456);
  const float gap = std::max({made->x - (links.x + links.width), links.x - (made->x + made->width),
                              made->y - (links.y + links.height), links.y - (made->y + made->height)});
  EXPECT_LT(gap, 200) << "placed next to its parent";
  // The new node took over the popup's page.
  std::optional<portal::Frame> popup;
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        popup = host_frame(*made);
        return popup && popup->title == "Closes" && popup->width > 0;
      },
      90s))
      << "the new portal does not show the popup's page";

  // "Bye" closes the popup's window, and its node goes with it.
  const ScreenPoint bye = over_page(*doc, *made, 20, 18, popup->width, popup->height);
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        const ScreenPoint p = in_window(bye);
        return x_->shot(window_).second_colour(p.x - 20, p.y - 20, p.x + 20, p.y + 20) > 20;
      },
      120s))
      << "the popup's picture never showed";
  // A window the browser has only just shown can drop the first press it
  // is handed on a busy machine, as it would a user's: who sees nothing
  // happen clicks again, and again.
  const auto node_gone = [&] {
    auto now = document();
    return now && now->find_node(made->id) == nullptr;
  };
  bool gone = false;
  for (int press = 0; press < 6 && !gone; ++press) {
    x_->click(bye.x, bye.y);
    gone = test_support::wait_until(node_gone, 15s);
  }
  ASSERT_TRUE(gone) << "the node of the page that closed itself is still on the canvas";
  EXPECT_NE(document()->find_node(links.id), nullptr) << "its parent stays";
  if (const char* keep = std::getenv("KORVALE_E2E_SHOT")) write_ppm(x_->shot(window_), std::string(keep) + ".after");
}

}  // namespace
}  // namespace desktop_e2e
