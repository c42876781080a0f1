// The connection, navigation and capture against the real browser.
#include <gtest/gtest.h>

#include <algorithm>

#include "cdp/browser.h"
#include "cdp/testing/browser_fixture.h"
#include "platform/base64/base64.h"
#include "platform/sys/tcp.h"

#include <fmt/core.h>

namespace cdp {
namespace {

// One browser and one page per test.
class CdpPage : public testing::BrowserTest {};

// The width and height in a JPEG's first frame header.
std::optional<std::pair<int, int>> jpeg_size(const std::string& jpeg) {
  // A JPEG begins with the bytes FF D8. The length is tested first, so the two reads stay inside
  // the string.
  if (jpeg.size() < 4 || static_cast<unsigned char>(jpeg[0]) != 0xFF || static_cast<unsigned char>(jpeg[1]) != 0xD8) {
    return std::nullopt;
  }
  // char may be signed, in which case a raw 0xFF would compare as -1 and the shifts below would
  // work on negative numbers.
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(jpeg[at]); };
  std::size_t at = 2;
  // A frame header is read up to at + 8, so this bound covers every access in the loop.
  while (at + 9 < jpeg.size()) {
    if (byte(at) != 0xFF) return std::nullopt;
    const unsigned char marker = byte(at + 1);
    // The big-endian length counts its own two bytes but not the two marker bytes. Length bytes 00
    // 10 give 16, so from offset 2 the next segment starts at 2 + 2 + 16 = 20.
    const std::size_t length = (byte(at + 2) << 8) | byte(at + 3);
    // C0 to C3 are frame headers; C4 is a Huffman table and must be stepped over. The header
    // stores the height before the width, so the pair is built in reverse: bytes 03 20 05 00 mean
    // 800 high and 1280 wide.
    if (marker >= 0xC0 && marker <= 0xC3) {
      return std::pair{static_cast<int>((byte(at + 7) << 8) | byte(at + 8)),
                       static_cast<int>((byte(at + 5) << 8) | byte(at + 6))};
    }
    at += 2 + length;
  }
  return std::nullopt;
}

// Objects come back as compact JSON, strings without quotes, and a promise as the value it settles
// to; a rejected one is a script error like a throw.
TEST_F(CdpPage, EvaluateGivesValuesAsText) {
  struct Case {
    const char* expression;
    Result<std::string> expected;
  };
  const Case cases[] = {
      {"'plain' + ' text'", "plain text"},
      {"({a: 1, b: [2, 'x'], c: null})", R"({"a":1,"b":[2,"x"],"c":null})"},
      {"undefined", ""},
      {"null", ""},
      {"[innerWidth > 0, 3]", "[true,3]"},
      {"Promise.resolve('later')", "later"},
      {"Promise.reject(new Error('refused here'))", std::unexpected(CdpError::script("Error: refused here"))},
  };
  for (const Case& c : cases) {
    auto got = page().evaluate(c.expression);
    if (c.expected) {
      ASSERT_TRUE(got) << c.expression << ": " << got.error().display();
      EXPECT_EQ(*got, *c.expected) << c.expression;
    } else {
      ASSERT_FALSE(got) << c.expression;
      EXPECT_EQ(got.error().kind, CdpError::Kind::Script) << c.expression;
      // Only the beginning is compared, because the browser's description of an Error goes on with
      // a stack trace.
      EXPECT_TRUE(got.error().text.starts_with(c.expected.error().text)) << got.error().text;
    }
  }
  auto thrown = page().evaluate("(() => { throw new TypeError('bad') })()");
  ASSERT_FALSE(thrown);
  // 24 characters cover the 16 of "the page threw: " and the first 8 of the error's name.
  EXPECT_EQ(thrown.error().display().substr(0, 24), "the page threw: TypeErro");
}

TEST_F(CdpPage, ConsoleIsCapturedFromTheFirstTake) {
  ASSERT_TRUE(page().navigate(pages_.url("/console")));
  ASSERT_TRUE(page().evaluate("console.log('before capture')"));
  // The first take switches capture on and so returns nothing, not even the line logged just
  // before it.
  auto first = page().take_console();
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_TRUE(first->empty());
  ASSERT_TRUE(page().evaluate("document.getElementById('log').click()"));
  ASSERT_TRUE(page().evaluate("console.warn('two', 5, {k: 1})"));
  auto second = page().take_console();
  ASSERT_TRUE(second) << second.error().display();
  // The object prints as its description, Object, and not as {"k":1}: console arguments that are
  // objects arrive without their value.
  EXPECT_EQ(*second, (std::deque<std::string>{"log: hello from the page", "warning: two 5 Object"}));
  // Taking the lines also empties the store, so nothing is reported twice.
  auto third = page().take_console();
  ASSERT_TRUE(third);
  EXPECT_TRUE(third->empty());
}

TEST_F(CdpPage, DialogsAreAcceptedAndLogged) {
  ASSERT_TRUE(page().navigate(pages_.url("/alert")));
  // Turns capture on before the dialogs open; without it their lines would not be there to compare
  // at the end.
  ASSERT_TRUE(page().take_console());
  // The click raises the alert, which holds the script until it is answered.
  auto clicked = page().evaluate("document.getElementById('warn').click(); 'after'");
  ASSERT_TRUE(clicked) << clicked.error().display();
  EXPECT_EQ(*clicked, "after");
  // confirm() returns true only when the dialog is accepted, so the answer shows how it was
  // closed.
  auto confirmed = page().evaluate("confirm('sure?')");
  ASSERT_TRUE(confirmed) << confirmed.error().display();
  EXPECT_EQ(*confirmed, "true");
  auto lines = page().take_console();
  ASSERT_TRUE(lines);
  EXPECT_EQ(*lines, (std::deque<std::string>{"dialog (alert): careful", "dialog (confirm): sure?"}));
}

TEST_F(CdpPage, HistoryMovesBetweenLoadedPages) {
  // A new page is at the start of its history, so one step back leads to index -1: a successful
  // call with no location, not an error.
  auto fresh = page().go(-1);
  ASSERT_TRUE(fresh) << fresh.error().display();
  EXPECT_EQ(*fresh, std::nullopt);

  auto hello = page().navigate(pages_.url("/hello"));
  ASSERT_TRUE(hello) << hello.error().display();
  EXPECT_EQ(*hello, (Location{pages_.url("/hello"), "Hello"}));
  ASSERT_TRUE(page().navigate(pages_.url("/form")));
  auto back = page().go(-1);
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(*back, (Location{pages_.url("/hello"), "Hello"}));
  auto forward = page().go(1);
  ASSERT_TRUE(forward) << forward.error().display();
  EXPECT_EQ(*forward, (Location{pages_.url("/form"), "Form"}));
  // The refused move leaves the page where it was, which is why the reload below still ends on
  // Form.
  auto beyond = page().go(5);
  ASSERT_TRUE(beyond);
  EXPECT_EQ(*beyond, std::nullopt);
  ASSERT_TRUE(page().reload());
  auto where = page().location();
  ASSERT_TRUE(where);
  EXPECT_EQ(where->title, "Form");
}

TEST_F(CdpPage, NavigationFailureNamesTheAddress) {
  // A port that was free a moment ago: nothing listens there.
  std::uint16_t port = 0;
  {
    // The listener lives only in this block; its port number is kept for a connection that must be
    // refused.
    auto listener = sys::tcp_listen_loopback();
    ASSERT_TRUE(listener);
    port = listener->port;
  }
  const std::string address = fmt::format("http://127.0.0.1:{}/", port);
  auto refused = page().navigate(address);
  ASSERT_FALSE(refused);
  // A refused connection is not an abort, so navigate() does not try again; it reports the
  // browser's error text with the address.
  EXPECT_EQ(refused.error(), CdpError::protocol(fmt::format("could not open {}: net::ERR_CONNECTION_REFUSED", address)));
}

TEST_F(CdpPage, ViewportUserAgentAndCursor) {
  ASSERT_TRUE(page().navigate(pages_.url("/hello")));
  auto size = page().viewport();
  ASSERT_TRUE(size) << size.error().display();
  EXPECT_GT(size->first, 0u);
  EXPECT_GT(size->second, 0u);

  ASSERT_TRUE(page().resize(640, 480));
  size = page().viewport();
  ASSERT_TRUE(size);
  EXPECT_EQ(*size, (std::pair<std::uint32_t, std::uint32_t>{640, 480}));

  ASSERT_TRUE(page().set_user_agent("KorvaleTest/1.0"));
  // Holds only because set_user_agent() reloads the page before it returns.
  EXPECT_EQ(page().evaluate("navigator.userAgent"), Result<std::string>("KorvaleTest/1.0"));
  ASSERT_TRUE(page().set_user_agent(std::nullopt));
  auto restored = page().evaluate("navigator.userAgent");
  ASSERT_TRUE(restored);
  EXPECT_NE(*restored, "KorvaleTest/1.0");
  EXPECT_NE(*restored, "");

  // The reloads above made new documents, so no pointer can be left from before.
  EXPECT_EQ(page().evaluate("String(!!document.getElementById('__korvale_agent_cursor'))"),
            Result<std::string>("false"));
  // The script sets 120.0px and the style reads back as 120px, since the browser normalises the
  // number.
  ASSERT_TRUE(page().show_cursor(120, 80));
  EXPECT_EQ(page().evaluate("(() => { const c = document.getElementById('__korvale_agent_cursor');"
                            " return [c.style.left, c.style.top, c.getAttribute('aria-hidden')].join(' ') })()"),
            Result<std::string>("120px 80px true"));
  // 10.25 lies exactly between two one-decimal values and is exact in binary, so formatting rounds
  // to the even digit and gives 10.2.
  ASSERT_TRUE(page().show_cursor(10.25, 20));
  EXPECT_EQ(page().evaluate("document.getElementById('__korvale_agent_cursor').style.left"),
            Result<std::string>("10.2px"));
  // The second call moved the first pointer instead of adding another.
  EXPECT_EQ(page().evaluate("document.querySelectorAll('#__korvale_agent_cursor').length"), Result<std::string>("1"));
}

TEST_F(CdpPage, FramesAreJpegsNoWiderThanAsked) {
  ASSERT_TRUE(page().navigate(pages_.url("/block")));
  ASSERT_TRUE(page().resize(1280, 800));
  struct Case {
    std::uint32_t max_width;
    int image_width;
  };
  // The image is as wide as the smaller of the asked width and the 1280 of the viewport: asking
  // for 640 gives 640, asking for 2000 gives 1280. The reported frame size stays 1280 by 800 in
  // each case.
  for (const Case c : {Case{640, 640}, Case{2000, 1280}, Case{320, 320}}) {
    auto frame = page().frame(70, c.max_width);
    ASSERT_TRUE(frame) << frame.error().display();
    EXPECT_EQ(frame->url, pages_.url("/block"));
    EXPECT_EQ(frame->title, "Block");
    EXPECT_EQ(frame->width, 1280u);
    EXPECT_EQ(frame->height, 800u);
    auto jpeg = base64::decode_strict(frame->jpeg_base64);
    ASSERT_TRUE(jpeg);
    auto size = jpeg_size(*jpeg);
    ASSERT_TRUE(size) << "not a JPEG";
    EXPECT_EQ(size->first, c.image_width) << c.max_width;
    EXPECT_LE(size->first, static_cast<int>(c.max_width));
  }
  auto png = page().screenshot();
  ASSERT_TRUE(png) << png.error().display();
  auto bytes = base64::decode_strict(*png);
  ASSERT_TRUE(bytes);
  // The eight bytes that open every PNG file.
  EXPECT_TRUE(bytes->starts_with("\x89PNG\r\n\x1a\n"));
}

TEST_F(CdpPage, PagesContextsAndPopups) {
  auto version = browser().version();
  ASSERT_TRUE(version) << version.error().display();
  EXPECT_NE(version->first, "");
  EXPECT_NE(version->second, "");

  auto separate = browser().open_page(true);
  ASSERT_TRUE(separate) << separate.error().display();
  ASSERT_TRUE(separate->context_id);
  auto listed = browser().pages();
  ASSERT_TRUE(listed) << listed.error().display();
  // Captures the list by reference, so after the pages are listed again below, the same lambda
  // searches the new list.
  auto in_list = [&](const std::string& id) {
    return std::ranges::find(*listed, id, &PageTarget::target_id) != listed->end();
  };
  EXPECT_TRUE(in_list(target_id_));
  ASSERT_TRUE(in_list(separate->target_id));
  EXPECT_EQ(std::ranges::find(*listed, separate->target_id, &PageTarget::target_id)->context_id, separate->context_id);

  // A second connection to a page the browser already has.
  auto again = browser().attach(separate->target_id);
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ(again->evaluate("location.href"), Result<std::string>("about:blank"));
  auto bogus = browser().attach("no such/target");
  ASSERT_FALSE(bogus);
  EXPECT_EQ(bogus.error().kind, CdpError::Kind::Connection);
  // This id has a plausible form but names no page, unlike the malformed one above; both must fail
  // with the same kind of error.
  auto missing = browser().attach("0123456789ABCDEF0123456789ABCDEF");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, CdpError::Kind::Connection);

  ASSERT_TRUE(browser().close_page(separate->target_id, separate->context_id));
  listed = browser().pages();
  ASSERT_TRUE(listed);
  EXPECT_FALSE(in_list(separate->target_id));

  ASSERT_TRUE(page().navigate(pages_.url("/popup")));
  // A popup needs a user's gesture, as a real click is.
  json::Tree click = json::Tree::object();
  click["expression"] = "document.getElementById('open').click()";
  click["userGesture"] = true;
  // Sent with call() because evaluate() takes just an expression and has no place for the gesture
  // flag.
  ASSERT_TRUE(page().call("Runtime.evaluate", click));
  std::optional<PageTarget> popup;
  // The popup may appear in the list some time after the click has returned, so the list is
  // polled. A failed listing counts as not yet there.
  EXPECT_TRUE(test_support::wait_until([&] {
    auto now = browser().pages();
    if (!now) return false;
    for (const PageTarget& t : *now) {
      // The opener tells the popup apart from the other pages of the browser.
      if (t.opener_id == target_id_) popup = t;
    }
    return popup.has_value();
  }));
  ASSERT_TRUE(popup);
  EXPECT_TRUE(browser().close_page(popup->target_id, std::nullopt));
}

TEST_F(CdpPage, AKilledBrowserIsNotRunning) {
  EXPECT_TRUE(browser().is_running());
  ASSERT_EQ(::kill(browser().pid(), SIGKILL), 0);
  // The signal is delivered without waiting for the process to end, so its death is polled for
  // before the page is used again.
  EXPECT_TRUE(test_support::wait_until([&] { return !browser().is_running(); }));
  auto after = page().evaluate("1");
  ASSERT_FALSE(after);
  // The command must fail because the connection is gone, not by running out its reply wait, which
  // would be a Timeout.
  EXPECT_EQ(after.error().kind, CdpError::Kind::Connection);
}

}  // namespace
}  // namespace cdp
