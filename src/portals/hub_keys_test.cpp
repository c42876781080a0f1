// The hub's keys, texts and records, with no browser involved.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "portals/hub.h"
#include "portals/hub_state.h"
#include "test_support/test_support.h"

namespace portals {
namespace {

using State = PortalHub::State;

// The cut is at the first "#t", so in "w:c:3#t1#t2" both marks go. A key without the mark, such as
// one with "@dev" in it or the empty key, comes back whole.
TEST(PortalKeys, PrimaryCutsAtTheFirstTabMark) {
  EXPECT_EQ(primary("w:c:3#t7"), "w:c:3");
  EXPECT_EQ(primary("w:c@dev:3"), "w:c@dev:3");
  EXPECT_EQ(primary("w:c:3#t1#t2"), "w:c:3");
  EXPECT_EQ(primary(""), "");
}

// `active` counts from 1 into `list`, and 0 stands for the portal's own page. With one tab listed,
// 1 gives list[0], while 0 and 2 both fall back to the key that was asked for.
TEST(PortalKeys, ActiveKeyFollowsTheShownTabWithinTheList) {
  // The constructor only stores its arguments, so the profile directory need not exist.
  State state("/nonexistent", std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(state.active_key("w:c:1"), "w:c:1");
  state.tabs["w:c:1"] = Tabs{.list = {"w:c:1#t5"}, .active = 1};
  EXPECT_EQ(state.active_key("w:c:1"), "w:c:1#t5");
  state.tabs["w:c:1"].active = 0;
  EXPECT_EQ(state.active_key("w:c:1"), "w:c:1");
  state.tabs["w:c:1"].active = 2;  // beyond the list: the portal's own page
  EXPECT_EQ(state.active_key("w:c:1"), "w:c:1");
  state.tabs["w:c:1"].active = 1;
  EXPECT_EQ(state.active_key("w:c:1#t5"), "w:c:1#t5");  // records live under primary keys
}

// Seeing a page never creates a tab record: `saw` looks the portal up by its primary key and
// returns when there is none. Otherwise a portal without tabs would gain a record just by being
// visited.
TEST(PortalKeys, SawRecordsOnlyForPortalsWithTabs) {
  State state("/nonexistent", std::nullopt, std::nullopt, std::nullopt);
  state.saw("w:c:1", "https://a.example/", "A");
  EXPECT_TRUE(state.tabs.empty());
  state.tabs["w:c:1"] = Tabs{};
  // The record is found under "w:c:1", but the entry inside it keeps the full tab key.
  state.saw("w:c:1#t2", "https://b.example/", "B");
  const auto& seen = state.tabs["w:c:1"].seen;
  ASSERT_TRUE(seen.contains("w:c:1#t2"));
  // Stored as title, then address, the reverse of the argument order of `saw`. The outer
  // parentheses keep the macro from splitting at the commas inside the braces.
  EXPECT_EQ(seen.at("w:c:1#t2"), (std::pair<std::string, std::string>{"B", "https://b.example/"}));
}

TEST(PortalKeys, SlotsAreSharedAndOutliveTheirMapEntry) {
  State state("/nonexistent", std::nullopt, std::nullopt, std::nullopt);
  Slot first = state.slot("w:c:1");
  Slot second = state.slot("w:c:1");
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(state.find_slot("w:c:2"), nullptr);
  state.close_slot("w:c:1");  // no page, no browser: only the record goes
  EXPECT_EQ(state.find_slot("w:c:1"), nullptr);
  // `first` shares ownership of the cell, so its mutex outlives the map entry.
  auto held = lock(first->mutex);  // the old handle still works
  EXPECT_FALSE(first->live);
  // A closed key gets a new cell on its next use. `first` still holds the old one, so the new cell
  // cannot reuse that address and the comparison is meaningful.
  EXPECT_NE(state.slot("w:c:1").get(), first.get());
}

// Scopes are stored once per portal: "w:c:1#t4" is looked up as "w:c:1". A portal with no entry
// gets a default Scope.
TEST(PortalKeys, ScopeOfATabIsItsPortals) {
  State state("/nonexistent", std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(state.scope_of("w:c:1"), Scope{});
  state.scopes["w:c:1"] = Scope{Scope::Named{"w"}};
  EXPECT_EQ(state.scope_of("w:c:1#t4"), Scope{Scope::Named{"w"}});
}

// A default Scope is the Own alternative. A name that is empty is still Named, so it must not
// compare equal to Default.
TEST(PortalScope, EqualityComparesTheAlternativeAndTheName) {
  EXPECT_EQ(Scope{}, Scope{Scope::Own{}});
  EXPECT_EQ(Scope{Scope::Named{"a"}}, Scope{Scope::Named{"a"}});
  EXPECT_NE(Scope{Scope::Named{"a"}}, Scope{Scope::Named{"b"}});
  EXPECT_NE(Scope{Scope::Own{}}, Scope{Scope::Default{}});
  EXPECT_NE(Scope{Scope::Named{""}}, Scope{Scope::Default{}});
}

TEST(PortalScope, SettingTheSameScopeKeepsTabsAndAChangeDropsThem) {
  State state("/nonexistent", std::nullopt, std::nullopt, std::nullopt);
  state.set_scope("w:c:1", Scope{Scope::Default{}});
  state.tabs["w:c:1"] = Tabs{.list = {"w:c:1#t1"}, .active = 1};
  // Gives the tab a slot with no live page, so that the change of scope below has something to
  // drop.
  state.slot("w:c:1#t1");
  state.set_scope("w:c:1", Scope{Scope::Default{}});
  EXPECT_TRUE(state.tabs.contains("w:c:1"));
  state.set_scope("w:c:1", Scope{Scope::Named{"w"}});
  EXPECT_FALSE(state.tabs.contains("w:c:1"));
  EXPECT_EQ(state.find_slot("w:c:1#t1"), nullptr);
  EXPECT_TRUE(state.closing.empty());  // idle, so swept at once
}

TEST(PortalAddress, NormalizeTable) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"https://example.com/a", "https://example.com/a"},
      {"HTTPS://Example.com/", "HTTPS://Example.com/"},
      {"  http://x.test/  ", "http://x.test/"},
      {"\u3000http://x.test/\u00a0", "http://x.test/"},
      {"about:blank", "about:blank"},
      {"localhost:8080/x", "http://localhost:8080/x"},
      {"127.0.0.1:9/", "http://127.0.0.1:9/"},
      {"0.0.0.0", "http://0.0.0.0"},
      {"[::1]:3000/path", "http://[::1]:3000/path"},
      {"example.com", "https://example.com"},
      {"example.com:8443/x", "https://example.com:8443/x"},
      {" \t ", "https://"},
      {"", "https://"},
  };
  for (const Case& c : cases) {
    auto got = normalize_url(c.in);
    ASSERT_TRUE(got) << c.in << ": " << got.error().message;
    EXPECT_EQ(*got, c.out) << c.in;
  }
}

// The last entry has an accepted scheme and is refused for its control character: a hex escape
// takes in the "b" too, giving the one byte 0x1B.
TEST(PortalAddress, OtherSchemesAreRefused) {
  for (std::string_view in :
       {"file:///etc/passwd", "FILE:/etc/passwd", "data:text/html,<b>x</b>", "javascript:alert(1)", "about:config",
        "chrome://settings", "view-source:http://a/", "blob:http://a/x", "ftp://a/", "http://a/\x01b"}) {
    auto got = normalize_url(in);
    ASSERT_FALSE(got) << in << " gave " << *got;
    EXPECT_EQ(got.error().kind, PortalError::Kind::Invalid) << in;
    EXPECT_FALSE(got.error().message.empty());
  }
  auto file = normalize_url("file:///etc/passwd");
  EXPECT_EQ(file.error().message, std::string(kAddressRefusal) + " (not file:)");
  // The scheme and host are fine here; the 9,010 characters are too many.
  EXPECT_FALSE(normalize_url("https://a/" + std::string(9000, 'x')));
}

// The limit covers the kept text only, and the mark is added on top: a text of twice the limit
// comes out at kCapBytes + 19. A text of exactly kCapBytes is not cut.
TEST(PortalCap, CutsOnACharacterBoundaryAndMarksTheCut) {
  EXPECT_EQ(kCapMark.size(), 19u);
  const std::string exact(kCapBytes, 'a');
  EXPECT_EQ(cap(exact), exact);
  // byte 1,048,576 (0-based 1,048,575 .. 1,048,576) is a two-byte character
  std::string split(kCapBytes - 1, 'a');
  // One byte over the limit. A cut at kCapBytes would keep half of this character, so the cut
  // moves back a byte and drops it whole.
  split += "\u00e9";
  ASSERT_EQ(split.size(), kCapBytes + 1);
  const std::string cut = cap(split);
  EXPECT_EQ(cut, std::string(kCapBytes - 1, 'a') + std::string(kCapMark));
  EXPECT_EQ(cap("short"), "short");
  const std::string big(2 * kCapBytes, 'b');
  EXPECT_EQ(cap(big).size(), kCapBytes + kCapMark.size());
}

TEST(PortalTarget, SelectorsBecomeDevToolsTargets) {
  using S = bridge_wire::portal::PortalSelector;
  EXPECT_EQ(target(S::Ref{"e3"}), (cdp::Target{cdp::Target::Ref{"e3"}}));
  EXPECT_EQ(target(S::Css{"#out"}), (cdp::Target{cdp::Target::Css{"#out"}}));
  EXPECT_EQ(target(S::Point{1.5, 2}), (cdp::Target{cdp::Target::Point{1.5, 2}}));
}

// The result has two layers: the outer one fails for an unknown name, the inner one is empty when
// no user agent string is to be set. Names match in any letter case.
TEST(PortalUserAgent, Presets) {
  EXPECT_EQ(*user_agent("Chrome", "131"),
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 "
            "Safari/537.36");
  EXPECT_TRUE(user_agent("edge", "131")->value().ends_with("Edg/131.0.0.0"));
  EXPECT_TRUE(
      user_agent("EDGE-android", "99")->value().ends_with("Chrome/99.0.0.0 Mobile Safari/537.36 EdgA/99.0.0.0"));
  // The version argument does not reach this preset, nor the firefox one below, which answers
  // 150.0 when given "1".
  EXPECT_EQ(*user_agent("IOS", "1"), *user_agent("ios", "2"));
  EXPECT_TRUE(user_agent("firefox", "1")->value().ends_with("Firefox/150.0"));
  EXPECT_TRUE(user_agent("firefox-android", "1")->value().starts_with("Mozilla/5.0 (Android 15; Mobile"));
  EXPECT_EQ(*user_agent("DEFAULT", "1"), std::nullopt);
  EXPECT_EQ(*user_agent("desktop", "1"), std::nullopt);
  EXPECT_EQ(*user_agent("", "1"), std::nullopt);
  // The message repeats the name in lower case.
  EXPECT_EQ(user_agent("Netscape", "1").error(),
            PortalError::invalid("unknown user agent \"netscape\"; use one of: desktop, ios, android, firefox-android, "
                                 "edge-android, chrome, firefox, edge"));
}

TEST(PortalError, DevToolsFailuresBecomeThreeKinds) {
  using K = cdp::CdpError;
  EXPECT_EQ(PortalError::from(K::no_element("@e3")), PortalError::not_found("no element matches @e3"));
  EXPECT_EQ(PortalError::from(K::refused("not a list")), PortalError::invalid("not a list"));
  // These five kinds all become Failed and keep their own display text.
  for (const K& error : {K::no_browser(), K::launch("x"), K::protocol("x"), K::script("x"), K::timeout("x")})
    EXPECT_EQ(PortalError::from(error), PortalError::failed(error.display()));
  // A broken connection says so by its mark, not by its words: the page is
  // opened afresh for the next operation.
  const PortalError lost = PortalError::from(K::connection("the page closed"));
  EXPECT_EQ(lost.kind, PortalError::Kind::Failed);
  EXPECT_EQ(lost.message, "the browser connection failed: the page closed");
  EXPECT_TRUE(lost.connection_lost);
  // The same words in a protocol error must not set the mark, or a page that still works would be
  // opened afresh.
  EXPECT_FALSE(PortalError::from(K::protocol("the browser connection failed: x")).connection_lost);
}

// Unwinding destroys the guard before `at_edge` calls the fallback, so the fallback runs with the
// mutex already free.
TEST(PortalEdge, AFaultInsideALockedSectionBecomesFailedAndReleasesTheLock) {
  std::mutex mutex;
  auto result = at_edge(
      [&]() -> std::expected<int, PortalError> {
        auto held = lock(mutex);
        throw std::runtime_error("boom");
      },
      [](const std::string& text) -> std::expected<int, PortalError> {
        return std::unexpected(PortalError::failed(text));
      });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), PortalError::failed("boom"));
  EXPECT_TRUE(mutex.try_lock());  // the next holder takes it as it is
  // `try_lock` took the mutex without a guard, and a mutex must not be destroyed while locked.
  mutex.unlock();
}

}  // namespace
}  // namespace portals

namespace portals {
namespace {

TEST(PortalClosing, ABusySlotWaitsInClosingUntilItsOperationEnds) {
  PortalHub::State state("/nonexistent", std::nullopt, std::nullopt, std::nullopt);
  Slot busy = state.slot("w:c:1#t1");
  state.slot("w:c:1#t2");
  // Locked and unlocked by the test's own thread, as std::mutex requires; the operation blocks on
  // it while holding its slot.
  std::mutex gate;
  gate.lock();
  bool holding = false;
  std::mutex holding_mutex;
  std::thread operation([&] {
    auto held = lock(busy->mutex);
    {
      auto flag = lock(holding_mutex);
      holding = true;
    }
    auto wait = lock(gate);  // until the test lets the operation end
  });
  // Closing must not start before the operation holds its slot, or the slot would be idle and
  // swept at once.
  ASSERT_TRUE(test_support::wait_until([&] {
    auto flag = lock(holding_mutex);
    return holding;
  }));
  // Three cases in one call: "#t1" is busy, "#t2" idle, "#t9" has no slot. Both existing slots
  // leave the map at once, but only the busy one stays in `closing`.
  state.close_later({"w:c:1#t1", "w:c:1#t2", "w:c:1#t9"});
  EXPECT_EQ(state.find_slot("w:c:1#t1"), nullptr);
  EXPECT_EQ(state.find_slot("w:c:1#t2"), nullptr);
  ASSERT_EQ(state.closing.size(), 1u);
  EXPECT_EQ(state.closing[0].get(), busy.get());
  {
    // A sweep while another thread holds the browser lock does nothing.
    auto browser_held = lock(state.browser_mutex);
    // Run on another thread because trying a std::mutex that the calling thread already owns is
    // undefined.
    std::thread([&] { state.sweep_closing(); }).join();
    EXPECT_EQ(state.closing.size(), 1u);
  }
  gate.unlock();
  // After the join the slot's lock is surely released, so the next sweep can take it.
  operation.join();
  state.sweep_closing();
  EXPECT_TRUE(state.closing.empty());
  state.close_later({});  // nothing to close: no sweep either
}

}  // namespace
}  // namespace portals
