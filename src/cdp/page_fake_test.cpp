// The connection against a scripted DevTools end: the answers a real
// browser gives only rarely, floods, silence, and sessions side by side.
#include <gtest/gtest.h>

#include <fmt/core.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "cdp/browser.h"
#include "cdp/connection.h"
#include "cdp/message.h"
#include "cdp/page.h"
#include "cdp/testing/browser_fixture.h"
#include "cdp/testing/fake_devtools.h"
#include "test_support/test_support.h"

namespace cdp {
namespace {

using testing::FakeDevtools;
using Sends = std::vector<FakeDevtools::Send>;

// A command without a text method reads as an empty name, which matches none of the names the
// scripts compare with.
std::string method_of(const json::Tree& command) { return message::text_member(command, "method").value_or(""); }

// A literal that is not valid JSON throws from value() and so fails the test that holds it.
json::Tree parsed(std::string_view text) { return json::parse_tree(text).value(); }

// The empty session name stands for the browser's own session, whose messages carry no sessionId.
Page connected(FakeDevtools& fake, Waits waits = {}) { return Page::over(fake.connection(), "", waits); }

// Opens the session on the connection as an attach does: the browser's reply
// names it.
void attach(Page& browser, const std::string& session) {
  // A fatal assertion needs a function that returns void, and it leaves only this helper: the
  // calling test runs on after a failure here.
  ASSERT_EQ(browser.call("Target.attachToTarget"), Result<json::Tree>(parsed(R"({"sessionId":")" + session + R"("})")));
}

// An error reply becomes a protocol error made of the method's name and the browser's message.
// Where the message is absent or is no text, "failed" takes its place, and a reply with neither
// result nor error counts as a success holding null.
TEST(DevtoolsFake, RepliesAndErrorReplies) {
  FakeDevtools fake([](const json::Tree& command) -> Sends {
    const std::string method = method_of(command);
    if (method == "Fails") return {{FakeDevtools::error(command, parsed(R"({"code":-32000,"message":"it broke"})"))}};
    if (method == "FailsBare") return {{FakeDevtools::error(command, json::Tree::object())}};
    if (method == "FailsOdd") return {{FakeDevtools::error(command, parsed(R"({"message":5})"))}};
    if (method == "Empty") return {{fmt::format(R"({{"id":{}}})", command["id"].get<std::uint64_t>())}};
    return {{FakeDevtools::reply(command, parsed(R"({"echo":true})"))}};
  });
  Page page = connected(fake);
  struct Case {
    const char* method;
    Result<json::Tree> expected;
  };
  const Case cases[] = {
      {"Fails", std::unexpected(CdpError::protocol("Fails: it broke"))},
      {"FailsBare", std::unexpected(CdpError::protocol("FailsBare: failed"))},
      {"FailsOdd", std::unexpected(CdpError::protocol("FailsOdd: failed"))},
      {"Empty", json::Tree(nullptr)},
      {"Works", parsed(R"({"echo":true})")},
  };
  // One page makes the calls in table order, so the commands get the ids 1 to 5, which the checks
  // below rely on.
  for (const Case& c : cases) EXPECT_EQ(page.call(c.method), c.expected) << c.method;

  // Commands are written as {"id","method","params"}, ids from 1 up.
  const auto commands = fake.commands();
  ASSERT_EQ(commands.size(), 5u);
  // The whole text is compared, so this also shows that empty params are still written and that an
  // empty session adds no member.
  EXPECT_EQ(commands[0].dump(), R"({"id":1,"method":"Fails","params":{}})");
  EXPECT_EQ(commands[4]["id"], 5);
}

// The first command has id 1, so the strays carry -1, 1.0, "1", 101 and no id at all. Each has to
// be passed over, even 1.0, which equals 1 as a number, until the reply with the plain integer 1
// arrives.
TEST(DevtoolsFake, RepliesWithOtherIdsNeverMatch) {
  FakeDevtools fake([](const json::Tree& command) -> Sends {
    const std::uint64_t id = command["id"].get<std::uint64_t>();
    return {
        {fmt::format(R"({{"id":-{},"result":"negative"}})", id)},
        {fmt::format(R"({{"id":{}.0,"result":"float"}})", id)},
        {fmt::format(R"({{"id":"{}","result":"text"}})", id)},
        {fmt::format(R"({{"id":{},"result":"late"}})", id + 100)},
        {R"({"result":"no id"})"},
        {fmt::format(R"({{"id":{},"result":"mine"}})", id)},
    };
  });
  Page page = connected(fake);
  EXPECT_EQ(page.call("Any"), Result<json::Tree>(json::Tree("mine")));
}

// The ids run as follows: the first take_console sends nothing, Prompting is 1, the two dialog
// answers are 2 and 3, and After is 4. A dialog answer that drew on a counter of its own would
// collide with a command.
TEST(DevtoolsFake, DialogsAreAcceptedWithTheNextId) {
  FakeDevtools fake([](const json::Tree& command) -> Sends {
    const std::string method = method_of(command);
    // The accept is left unanswered, which shows that nothing waits for its reply.
    if (method == "Page.handleJavaScriptDialog") return {};
    if (method == "Prompting") {
      return {{FakeDevtools::event("Page.javascriptDialogOpening", parsed(R"({"type":"confirm","message":"sure?"})"))},
              {FakeDevtools::event("Page.javascriptDialogOpening", json::Tree::object())},
              {FakeDevtools::reply(command, json::Tree::object())}};
    }
    // The second take_console sends an evaluate for its round trip and needs a value in the
    // answer.
    if (method == "Runtime.evaluate") return {{FakeDevtools::reply(command, parsed(R"({"result":{"value":0}})"))}};
    return {{FakeDevtools::reply(command, json::Tree::object())}};
  });
  Page page = connected(fake);
  // This first take only starts the recording. Without it the dialog lines below would be dropped.
  ASSERT_TRUE(page.take_console());
  ASSERT_TRUE(page.call("Prompting"));
  ASSERT_TRUE(page.call("After"));
  // The second dialog came with empty params, so its type falls back to alert and its message to
  // nothing.
  EXPECT_EQ(page.take_console(),
            Result<std::deque<std::string>>(std::deque<std::string>{"dialog (confirm): sure?", "dialog (alert): "}));
  const auto commands = fake.commands();
  // The second take's evaluate is recorded as well, hence a lower bound and not an exact count.
  ASSERT_GE(commands.size(), 4u);
  EXPECT_EQ(commands[1].dump(), R"({"id":2,"method":"Page.handleJavaScriptDialog","params":{"accept":true}})");
  EXPECT_EQ(commands[2]["id"], 3);
  EXPECT_EQ(method_of(commands[3]), "After");
  EXPECT_EQ(commands[3]["id"], 4);
}

// The flood is 250 ticks, numbered 0 to 249, and one odd event, 251 in all. With room for 200 the
// first 51 go, ticks 0 to 50, so tick 51 is at the front.
TEST(DevtoolsFake, TheEventQueueKeepsTheNewest200) {
  FakeDevtools fake([](const json::Tree& command) -> Sends {
    Sends out;
    if (method_of(command) == "Flood") {
      for (int n = 0; n < 250; ++n) {
        json::Tree params = json::Tree::object();
        params["n"] = n;
        out.push_back({FakeDevtools::event("Custom.tick", params)});
      }
      out.push_back({R"({"method":7,"params":{}})"});
    }
    // The reply goes last, so by the time the call returns the whole flood has been read and
    // queued.
    out.push_back({FakeDevtools::reply(command, json::Tree::object())});
    return out;
  });
  Page page = connected(fake);
  ASSERT_TRUE(page.call("Flood"));
  ASSERT_EQ(page.events().size(), Page::kMaxEvents);
  EXPECT_EQ(page.events().front()["params"]["n"], 51);
  EXPECT_EQ(page.events().back()["method"], 7) << "an event whose method is no text is queued too";
  // The match is already queued, so it is found without reading, and taking it out leaves 199.
  auto first = page.wait_event("Custom.tick");
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_EQ((*first)["params"]["n"], 51);
  EXPECT_EQ(page.events().size(), Page::kMaxEvents - 1);
}

TEST(DevtoolsFake, TheConsoleKeepsTheNewest1000Lines) {
  FakeDevtools fake([](const json::Tree& command) -> Sends {
    Sends out;
    if (method_of(command) == "Chatter") {
      for (int n = 0; n < 1005; ++n) {
        json::Tree params = parsed(R"({"type":"log","args":[]})");
        params["args"].push_back(parsed(fmt::format(R"({{"type":"string","value":"line {}"}})", n)));
        out.push_back({FakeDevtools::event("Runtime.consoleAPICalled", params)});
      }
      out.push_back({FakeDevtools::event("Runtime.exceptionThrown",
                                         parsed(R"({"exceptionDetails":{"text":"Uncaught","exception":{"description":"Error: late"}}})"))});
    }
    // This answer has the shape of an evaluate result, so it serves both Chatter and the evaluate
    // that take_console sends.
    out.push_back({FakeDevtools::reply(command, parsed(R"({"result":{"type":"number","value":0}})"))});
    return out;
  });
  Page page = connected(fake);
  ASSERT_TRUE(page.call("Chatter")) << "lines before the first take are lost";
  // Recording starts with this take, so it comes back empty although 1006 lines have already
  // passed through the pump.
  auto first = page.take_console();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->empty());
  ASSERT_TRUE(page.call("Chatter"));
  auto lines = page.take_console();
  ASSERT_TRUE(lines) << lines.error().display();
  ASSERT_EQ(lines->size(), Page::kMaxConsole);
  EXPECT_EQ(lines->front(), "log: line 6");
  EXPECT_EQ(lines->back(), "exception: Error: late");
  EXPECT_EQ(page.events().size(), 0u) << "console lines are not queued as events";
}

TEST(DevtoolsFake, SilenceEndsInTimeOutTexts) {
  // Nothing at all: the command's wait runs out, and the connection is still
  // good for the next.
  std::atomic<bool> answer = false;
  // The script runs on the fake's thread while the test flips the flag, so the flag is atomic and
  // is captured by reference.
  FakeDevtools silent([&answer](const json::Tree& command) {
    return answer ? Sends{{FakeDevtools::reply(command, json::Tree::object())}} : Sends{};
  });
  Page quiet = connected(silent, Waits{.reply = std::chrono::milliseconds(300)});
  auto read_out = quiet.call("Runtime.evaluate");
  ASSERT_FALSE(read_out);
  EXPECT_EQ(read_out.error(), CdpError::timeout("Runtime.evaluate"));
  answer = true;
  // The same page is used again: the command that timed out has given up its id, and this one
  // waits for a new one.
  EXPECT_TRUE(quiet.call("Runtime.evaluate"));

  // Events keep coming but no reply: the command's own wait runs out.
  FakeDevtools busy([](const json::Tree&) {
    Sends out;
    // At 20 ms apiece the events go on for about 4 s, far beyond the 200 ms wait. Were the
    // deadline set anew for each message, the call would outlast it.
    for (int n = 0; n < 200; ++n) out.push_back({FakeDevtools::event("Custom.tick", {}), std::chrono::milliseconds(20)});
    return out;
  });
  const Waits short_reply{.reply = std::chrono::milliseconds(200)};
  Page chatty = connected(busy, short_reply);
  auto no_reply = chatty.call("Page.navigate");
  ASSERT_FALSE(no_reply);
  EXPECT_EQ(no_reply.error(), CdpError::timeout("Page.navigate"));
  EXPECT_EQ(no_reply.error().display(), "Page.navigate timed out");
  // The queue holds ticks by now and more keep coming, but none has this name, so the wait runs
  // out with the event's name in the error.
  auto no_event = chatty.wait_event("Page.loadEventFired");
  ASSERT_FALSE(no_event);
  EXPECT_EQ(no_event.error().display(), "Page.loadEventFired timed out");
}

// A load that never ends is the page's, not the connection's.
TEST(DevtoolsFake, ALoadThatNeverEndsSaysSo) {
  // The two addresses fail at different points: "/slow" gets its reply but no load event, while
  // "/silent" does not even get the reply. Both must come out as Unloaded and not as a plain
  // timeout.
  FakeDevtools fake([](const json::Tree& command) -> Sends {
    const std::string method = method_of(command);
    if (method == "Page.navigate" && command["params"]["url"] == "http://127.0.0.1/silent") return {};
    if (method == "Page.navigate") return {{FakeDevtools::reply(command, parsed(R"({"frameId":"F"})"))}};
    return {{FakeDevtools::reply(command, json::Tree::object())}};
  });
  // The wait is quoted in the error text in seconds, so 1500 ms must read as 1.5 s.
  Page page = connected(fake, Waits{.reply = std::chrono::milliseconds(1500)});
  for (const char* address : {"http://127.0.0.1/slow", "http://127.0.0.1/silent"}) {
    auto went = page.navigate(address);
    ASSERT_FALSE(went) << address;
    EXPECT_EQ(went.error().kind, CdpError::Kind::Unloaded) << address;
    EXPECT_EQ(went.error().display(), "the page did not finish loading within 1.5 s") << address;
  }
  // The reload is answered by the script's last line, but no load event follows, so it ends the
  // same way.
  auto reloaded = page.reload();
  ASSERT_FALSE(reloaded);
  EXPECT_EQ(reloaded.error().display(), "the page did not finish loading within 1.5 s");
  // An ordinary command still gets its answer after three failed loads on the same page.
  EXPECT_TRUE(page.call("Still.there"));
}

// The first navigation is aborted and its retry, the second, succeeds, so the caller sees only the
// success. The other address is aborted whatever the count, so its retry fails too and the error
// reaches the caller.
TEST(DevtoolsFake, NavigationRetriesOnceAfterAnAbort) {
  std::atomic<int> navigations = 0;
  FakeDevtools fake([&navigations](const json::Tree& command) -> Sends {
    const std::string method = method_of(command);
    if (method == "Page.navigate") {
      ++navigations;
      const std::string url = command["params"]["url"].get<std::string>();
      // The counter has already been raised for this command, so 1 means the very first navigation
      // of the test.
      const bool abort = url.ends_with("/twice") || navigations == 1;
      if (abort) return {{FakeDevtools::reply(command, parsed(R"({"errorText":"net::ERR_ABORTED"})"))}};
      return {{FakeDevtools::reply(command, parsed(R"({"frameId":"F"})"))},
              {FakeDevtools::event("Page.loadEventFired", parsed(R"({"timestamp":1})"))}};
    }
    if (method == "Runtime.evaluate") {
      const std::string expression = command["params"]["expression"].get<std::string>();
      json::Tree value = json::Tree::object();
      // Any expression but location.href is answered with "Once", which is how the title in the
      // expected Location comes about.
      value["result"]["value"] = expression == "location.href" ? "http://127.0.0.1/once" : "Once";
      return {{FakeDevtools::reply(command, value)}};
    }
    return {{FakeDevtools::reply(command, json::Tree::object())}};
  });
  Page page = connected(fake);
  auto once = page.navigate("http://127.0.0.1/once");
  ASSERT_TRUE(once) << once.error().display();
  EXPECT_EQ(*once, (Location{"http://127.0.0.1/once", "Once"}));
  auto twice = page.navigate("http://127.0.0.1/twice");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(), CdpError::protocol("could not open http://127.0.0.1/twice: net::ERR_ABORTED"));
}

// The scripted view lists address, title, width, height and the scroll offsets x and y. The clip
// must start at those offsets, so a page scrolled down by 300 is captured from y 300 and not from
// its top.
TEST(DevtoolsFake, FramesClipTheVisibleAreaAndScaleDown) {
  std::mutex mutex;  // the view is read on the server's thread
  std::string view = R"(["http://x/","T",1280,800,0,300])";
  FakeDevtools fake([&](const json::Tree& command) -> Sends {
    const std::string method = method_of(command);
    if (method == "Runtime.evaluate") {
      json::Tree value = json::Tree::object();
      std::lock_guard lock(mutex);
      value["result"]["value"] = json::parse_tree(view).value();
      return {{FakeDevtools::reply(command, value)}};
    }
    if (method == "Page.captureScreenshot") return {{FakeDevtools::reply(command, parsed(R"({"data":"/9j/"})"))}};
    return {{FakeDevtools::reply(command, json::Tree::object())}};
  });
  // The fake's record of commands keeps growing, so a caller notes its size first and then looks
  // only at what was added.
  const auto shots_since = [&fake](std::size_t from) {
    std::vector<json::Tree> shots;
    const auto commands = fake.commands();
    for (std::size_t i = from; i < commands.size(); ++i) {
      if (method_of(commands[i]) == "Page.captureScreenshot") shots.push_back(commands[i]["params"]);
    }
    return shots;
  };
  Page page = connected(fake);
  struct Case {
    std::uint8_t quality;
    std::uint32_t max_width;
    const char* params;
  };
  // The scale is the width limit over the view's width and never above 1: 640 / 1280 is 0.5, and
  // 2000 / 1280 is cut to 1. A limit of 0 counts as 1, which gives 1 / 1280 = 0.00078125. A
  // quality of 150 is cut to 100, while 0 is passed on as it is.
  const Case cases[] = {
      {70, 640, R"({"format":"jpeg","quality":70,"optimizeForSpeed":true,"clip":{"x":0,"y":300,"width":1280,"height":800,"scale":0.5}})"},
      {150, 2000, R"({"format":"jpeg","quality":100,"optimizeForSpeed":true,"clip":{"x":0,"y":300,"width":1280,"height":800,"scale":1.0}})"},
      {0, 0, R"({"format":"jpeg","quality":0,"optimizeForSpeed":true,"clip":{"x":0,"y":300,"width":1280,"height":800,"scale":0.00078125}})"},
  };
  for (const Case& c : cases) {
    const std::size_t before = fake.commands().size();
    auto frame = page.frame(c.quality, c.max_width);
    ASSERT_TRUE(frame) << frame.error().display();
    EXPECT_EQ(frame->jpeg_base64, "/9j/");
    EXPECT_EQ(frame->url, "http://x/");
    // The frame reports the page's own width, not that of the scaled picture, in all three cases.
    EXPECT_EQ(frame->width, 1280u);
    const auto shots = shots_since(before);
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(shots[0], parsed(c.params)) << shots[0].dump();
  }
  {
    // The lock ends with this block. Held across the call below, it would block the script's
    // evaluate branch, which takes the same mutex, and no answer would come.
    std::lock_guard lock(mutex);
    view = R"([null,null,0,0])";
  }
  std::size_t before = fake.commands().size();
  // A width and height of 0 leave nothing to divide by or clip to, so the frame fails before any
  // screenshot is asked for.
  EXPECT_EQ(page.frame(70, 640).error(), CdpError::protocol("the page has no viewport"));
  EXPECT_TRUE(shots_since(before).empty()) << "nothing is captured";
  before = fake.commands().size();
  ASSERT_TRUE(page.capture("png", std::nullopt));
  const auto shots = shots_since(before);
  ASSERT_EQ(shots.size(), 1u);
  // A capture without the optional argument sends the format alone, with no quality and no clip.
  EXPECT_EQ(shots[0].dump(), R"({"format":"png"})");
}

// A message past the limit fails the command it answers and no other; a
// page whose target went fails from then on, and so does every page of a
// browser that closed its end.
TEST(DevtoolsFake, OversizedMessagesClosedPagesAndAClosedBrowser) {
  FakeDevtools fake([](const json::Tree& command) -> Sends {
    const std::string method = method_of(command);
    if (method == "Huge") {
      json::Tree huge = parsed(FakeDevtools::reply(command, json::Tree::object()));
      // The data alone is as long as the limit, so the JSON around it takes the message past it.
      huge["result"]["data"] = std::string(message::kMaxIncoming, 'x');
      return {{huge.dump()}};
    }
    if (method == "Target.attachToTarget") return {{FakeDevtools::reply(command, parsed(R"({"sessionId":"S1"})"))}};
    // The command gets no reply, only the news that its target went. The waiting call has to end
    // on that and not sit out its timeout.
    if (method == "Page.close") return {{FakeDevtools::event("Target.detachedFromTarget", parsed(R"({"sessionId":"S1"})"))}};
    return {{FakeDevtools::reply(command, json::Tree::object())}};
  });
  fake.close_on("Browser.close");
  const auto connection = fake.connection();
  Page browser = Page::over(connection, "");
  // The session has to be known to the connection before a page uses it, so the attach comes
  // first.
  attach(browser, "S1");
  Page page = Page::over(connection, "S1");

  auto huge = page.call("Huge");
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error(), CdpError::protocol("a DevTools message was larger than 64 MiB"));
  ASSERT_TRUE(page.call("Fine"));
  // Commands on both sessions still work, so the oversized message cost neither the session nor
  // the connection anything.
  ASSERT_TRUE(browser.call("Fine"));

  auto closed = page.call("Page.close");
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error(), CdpError::connection("the page closed"));
  EXPECT_EQ(closed.error().display(), "the browser connection failed: the page closed");
  // This call is refused before anything is sent, because the connection already knows that the
  // session has ended.
  auto after = page.call("Fine");
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().kind, CdpError::Kind::Connection);
  ASSERT_TRUE(browser.call("Fine")) << "the browser's own session goes on";

  // Now the pipe itself closes, so the error names the pipe and not the page, and the connection
  // no longer counts as open.
  auto ended = browser.call("Browser.close");
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error(), CdpError::connection("the browser's DevTools pipe closed"));
  EXPECT_FALSE(connection->is_open());
  EXPECT_EQ(browser.call("Fine").error().kind, CdpError::Kind::Connection);
}

// Pages on their own threads each get their own replies and events, however
// the browser interleaves them; a page dropped detaches its session, and
// what still comes for it is let go.
TEST(DevtoolsFake, SessionsSideBySide) {
  // Every command gets three messages: a stray reply for the other session, an event, and the true
  // reply. Both pages count their ids from 1, so equal ids are in flight at once and only the
  // session name tells the replies apart.
  FakeDevtools fake([](const json::Tree& command) -> Sends {
    const std::string method = method_of(command);
    if (method == "Target.attachToTarget") {
      return {{FakeDevtools::reply(command, parsed(fmt::format(R"({{"sessionId":"{}"}})",
                                                               command["params"]["name"].get<std::string>())))}};
    }
    const std::string session = message::text_member(command, "sessionId").value_or("");
    json::Tree result = json::Tree::object();
    result["for"] = session;
    // The other session hears of it first, with an id of its own range.
    const std::string other = session == "A" ? "B" : "A";
    json::Tree stray = parsed(FakeDevtools::reply(command, json::Tree::object()));
    // The pages use the ids 1 to 100, so the strays get 1001 to 1100 and cannot match a waiting
    // call, even when delivered to the right session.
    if (stray["id"].is_number_unsigned()) stray["id"] = stray["id"].get<std::uint64_t>() + 1000;
    stray["sessionId"] = other;
    // The event goes ahead of the reply, so it is in the page's queue before the call returns. The
    // check for an empty queue depends on this order.
    return {{stray.dump()}, {FakeDevtools::event("Custom.tick", json::Tree::object(), session)},
            {FakeDevtools::reply(command, result)}};
  });
  const auto connection = fake.connection();
  Page browser = Page::over(connection, "");
  for (const char* name : {"A", "B"}) {
    json::Tree params = json::Tree::object();
    params["name"] = name;
    ASSERT_TRUE(browser.call("Target.attachToTarget", params));
  }
  std::atomic<int> wrong = 0;
  const auto drive = [&](const std::string& session) {
    // The page lives inside the thread's function, so each thread destroys its own page at the
    // end, and that is what sends the detach.
    Page page = Page::over(connection, session);
    for (int n = 0; n < 100; ++n) {
      auto got = page.call("Work");
      // A reply that went to the wrong page would carry the other session's name here.
      if (!got || (*got)["for"] != session) ++wrong;
    }
    if (page.events().empty()) ++wrong;
  };
  std::thread a(drive, "A");
  std::thread b(drive, "B");
  // Both threads use locals of this test by reference, so they are joined before the count is read
  // and before those locals go.
  a.join();
  b.join();
  EXPECT_EQ(wrong, 0);
  // Each page's detach is sent as it goes; the fake reads them on its own thread.
  std::vector<std::string> detached;
  const auto both_detached = [&] {
    // Each poll reads the whole record again, so the result of the poll before is cleared first.
    detached.clear();
    for (const json::Tree& command : fake.commands()) {
      if (method_of(command) == "Target.detachFromTarget") detached.push_back(command["params"]["sessionId"]);
    }
    // Either thread may finish first, so the names are sorted. The comparison then demands one
    // detach for A and one for B, no more.
    std::sort(detached.begin(), detached.end());
    return detached == std::vector<std::string>{"A", "B"};
  };
  EXPECT_TRUE(test_support::wait_until(both_detached)) << detached.size();
  // For a command outside both sessions the stray is addressed to A, which is detached by now, so
  // this call also shows that a message for a dropped page does no harm.
  EXPECT_TRUE(browser.call("Fine"));
}

}  // namespace
}  // namespace cdp
