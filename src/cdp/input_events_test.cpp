/*
 * Checks the exact commands that pointer and keyboard calls of Page put on the wire, and the error
 * text they end with. The rows of kCases drive a single test, which gives each row a new fake and
 * a new page, runs its action and compares everything the fake received with the expected list, in
 * order. The fake can refuse one command by its position, which is how the failure paths of a
 * click and a key press are reached.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "cdp/page.h"
#include "cdp/testing/fake_devtools.h"
#include "platform/json/tree.h"

// The exact DevTools commands of pointer and keyboard input, and what a
// click does when the browser refuses part of it: things a real page cannot
// show on demand.
namespace cdp {
namespace {

using testing::FakeDevtools;

// One row of the table. The refused command still counts among the commands, because the fake
// records what it receives whatever it answers.
struct InputCase {
  const char* what;
  std::function<Result<void>(Page&)> act;
  // The one command the fake answers with an error, by its position among
  // the commands (0 for the first); -1 for none.
  int failing = -1;
  std::vector<std::string> commands;  // {"method":…,"params":…} each
  std::string error;                  // the display text, empty for success
};

// The answer to each Runtime.evaluate, whatever its expression. The wheel case takes 800 by 600
// from it, which puts the centre at 400, 300; its wait for two frames gets the same array and
// succeeds all the same.
const std::string kViewportAnswer = R"j({"result":{"type":"object","value":[800,600]}})j";

const InputCase kCases[] = {
    {"a click at a point moves, presses and releases there, with no script",
     [](Page& p) {
       // The point is given, so nothing has to be looked up in the page and no Runtime.evaluate
       // comes first. The fraction in 10.5 must arrive unrounded.
       return p.click(Target{Target::Point{10.5, 20}});
     },
     -1,
     {R"j({"method":"Input.dispatchMouseEvent","params":{"type":"mouseMoved","x":10.5,"y":20,"button":"left","clickCount":1}})j",
      R"j({"method":"Input.dispatchMouseEvent","params":{"type":"mousePressed","x":10.5,"y":20,"button":"left","clickCount":1}})j",
      R"j({"method":"Input.dispatchMouseEvent","params":{"type":"mouseReleased","x":10.5,"y":20,"button":"left","clickCount":1}})j"},
     ""},
    {"a release that failed is sent once more, so no button stays held",
     [](Page& p) {
       // Position 2 is the first release. Only that one is refused, so the repeat at position 3
       // goes through and the click as a whole succeeds.
       return p.click(Target{Target::Point{1, 2}});
     },
     2,
     {R"j({"method":"Input.dispatchMouseEvent","params":{"type":"mouseMoved","x":1,"y":2,"button":"left","clickCount":1}})j",
      R"j({"method":"Input.dispatchMouseEvent","params":{"type":"mousePressed","x":1,"y":2,"button":"left","clickCount":1}})j",
      R"j({"method":"Input.dispatchMouseEvent","params":{"type":"mouseReleased","x":1,"y":2,"button":"left","clickCount":1}})j",
      R"j({"method":"Input.dispatchMouseEvent","params":{"type":"mouseReleased","x":1,"y":2,"button":"left","clickCount":1}})j"},
     ""},
    {"a press whose answer failed is still followed by the release",
     [](Page& p) {
       // Position 1 is the press. The release that follows is accepted, so the error the click
       // returns can only be that of the press.
       return p.click(Target{Target::Point{1, 2}});
     },
     1,
     {R"j({"method":"Input.dispatchMouseEvent","params":{"type":"mouseMoved","x":1,"y":2,"button":"left","clickCount":1}})j",
      R"j({"method":"Input.dispatchMouseEvent","params":{"type":"mousePressed","x":1,"y":2,"button":"left","clickCount":1}})j",
      R"j({"method":"Input.dispatchMouseEvent","params":{"type":"mouseReleased","x":1,"y":2,"button":"left","clickCount":1}})j"},
     "Input.dispatchMouseEvent: refused"},
    {"a failed move ends the click before any press",
     [](Page& p) {
       // Position 0 is the move. No button went down, so no release is due and the list ends after
       // one command.
       return p.click(Target{Target::Point{1, 2}});
     },
     0,
     {R"j({"method":"Input.dispatchMouseEvent","params":{"type":"mouseMoved","x":1,"y":2,"button":"left","clickCount":1}})j"},
     "Input.dispatchMouseEvent: refused"},
    {"a coordinate that is not a number is sent as null",
     [](Page& p) { return p.mouse("mouseMoved", std::nan(""), INFINITY); },
     -1,
     {R"j({"method":"Input.dispatchMouseEvent","params":{"type":"mouseMoved","x":null,"y":null,"button":"left","clickCount":1}})j"},
     ""},
    {"the wheel turns at the viewport's centre, then two frames are awaited",
     [](Page& p) { return p.scroll(std::nullopt, -4, 300); },
     -1,
     {R"j({"method":"Runtime.evaluate","params":{"expression":"[innerWidth, innerHeight]","returnByValue":true,"awaitPromise":true}})j",
      R"j({"method":"Input.dispatchMouseEvent","params":{"type":"mouseWheel","x":400,"y":300,"deltaX":-4,"deltaY":300}})j",
      R"j({"method":"Runtime.evaluate","params":{"expression":"new Promise(resolve => requestAnimationFrame(() => requestAnimationFrame(() => resolve(true))))","returnByValue":true,"awaitPromise":true}})j"},
     ""},
    {"Enter types a carriage return",
     [](Page& p) { return p.press_key("Enter", {}); },
     -1,
     {R"j({"method":"Input.dispatchKeyEvent","params":{"type":"keyDown","key":"Enter","code":"Enter","windowsVirtualKeyCode":13,"modifiers":0,"text":"\r","unmodifiedText":"\r"}})j",
      R"j({"method":"Input.dispatchKeyEvent","params":{"type":"keyUp","key":"Enter","code":"Enter","windowsVirtualKeyCode":13,"modifiers":0}})j"},
     ""},
    {"Enter with control types nothing",
     [](Page& p) { return p.press_key("Enter", {.control = true}); },
     -1,
     {R"j({"method":"Input.dispatchKeyEvent","params":{"type":"rawKeyDown","key":"Enter","code":"Enter","windowsVirtualKeyCode":13,"modifiers":2}})j",
      R"j({"method":"Input.dispatchKeyEvent","params":{"type":"keyUp","key":"Enter","code":"Enter","windowsVirtualKeyCode":13,"modifiers":2}})j"},
     ""},
    {"a chord of control and a",
     [](Page& p) { return p.press_key("a", {.control = true}); },
     -1,
     {R"j({"method":"Input.dispatchKeyEvent","params":{"type":"rawKeyDown","key":"a","code":"KeyA","windowsVirtualKeyCode":65,"modifiers":2}})j",
      R"j({"method":"Input.dispatchKeyEvent","params":{"type":"keyUp","key":"a","code":"KeyA","windowsVirtualKeyCode":65,"modifiers":2}})j"},
     ""},
    {"shift alone keeps the text as named",
     [](Page& p) { return p.press_key("a", {.shift = true}); },
     -1,
     {R"j({"method":"Input.dispatchKeyEvent","params":{"type":"keyDown","key":"a","code":"KeyA","windowsVirtualKeyCode":65,"modifiers":8,"text":"a","unmodifiedText":"a"}})j",
      R"j({"method":"Input.dispatchKeyEvent","params":{"type":"keyUp","key":"a","code":"KeyA","windowsVirtualKeyCode":65,"modifiers":8}})j"},
     ""},
    {"a function key types nothing",
     [](Page& p) { return p.press_key("F5", {}); },
     -1,
     {R"j({"method":"Input.dispatchKeyEvent","params":{"type":"rawKeyDown","key":"F5","code":"F5","windowsVirtualKeyCode":116,"modifiers":0}})j",
      R"j({"method":"Input.dispatchKeyEvent","params":{"type":"keyUp","key":"F5","code":"F5","windowsVirtualKeyCode":116,"modifiers":0}})j"},
     ""},
    {"a refused key-down sends no key-up",
     [](Page& p) { return p.press_key("Tab", {}); },
     0,
     {R"j({"method":"Input.dispatchKeyEvent","params":{"type":"rawKeyDown","key":"Tab","code":"Tab","windowsVirtualKeyCode":9,"modifiers":0}})j"},
     "Input.dispatchKeyEvent: refused"},
    {"an unknown key sends nothing", [](Page& p) { return p.press_key("F13", {}); }, -1, {}, "unknown key F13"},
    {"empty text is still one insertion",
     [](Page& p) { return p.type_text(""); },
     -1,
     {R"j({"method":"Input.insertText","params":{"text":""}})j"},
     ""},
    {"broken UTF-8 is typed as a replacement character",
     [](Page& p) { return p.type_text("a\xFF"); },
     -1,
     {"{\"method\":\"Input.insertText\",\"params\":{\"text\":\"a\xEF\xBF\xBD\"}}"},
     ""},
};

TEST(CdpInputEvents, CommandsOnTheWire) {
  for (const InputCase& c : kCases) {
    SCOPED_TRACE(c.what);
    int seen = 0;
    // Called for the commands in the order they arrive, with seen giving each its position. Both
    // captured references stay valid because c and seen are declared before the fake and so
    // outlive it.
    FakeDevtools fake([&c, &seen](const json::Tree& command) {
      const int position = seen++;
      // The count starts at 0, so a failing of -1 matches no command and the row runs without a
      // refusal.
      if (position == c.failing) {
        // Only the word "refused" comes from here. The expected texts, such as
        // "Input.dispatchKeyEvent: refused", also check that the client puts the method's name in
        // front.
        return std::vector<FakeDevtools::Send>{{FakeDevtools::error(command, {{"message", "refused"}})}};
      }
      json::Tree result = json::Tree::object();
      // Mouse, key and text commands are content with an empty object; only an evaluation has to
      // carry a value.
      if (command.value("method", "") == "Runtime.evaluate") result = json::parse_tree(kViewportAnswer).value();
      return std::vector<FakeDevtools::Send>{{FakeDevtools::reply(command, result)}};
    });
    auto page = Page::over(fake.connection(), "");

    auto done = c.act(page);
    if (c.error.empty()) {
      // The streamed part is evaluated only when the check fails, so error() is not asked of a
      // success.
      EXPECT_TRUE(done) << done.error().display();
    } else {
      // This has to stop the test, not just note a failure: the next line calls error(), which
      // must not be done on a success.
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error().display(), c.error);
    }
    // Trees compare numbers by value (20 and 20.0 alike) and members in
    // their order.
    std::vector<json::Tree> sent;
    for (const json::Tree& command : fake.commands()) {
      // Only the method and the params are compared, so ids and other members of a command do not
      // matter to the table. The method goes in first because the rows write it first and the
      // order of members counts. A missing member becomes null and so cannot match a row by
      // accident.
      json::Tree shape = json::Tree::object();
      shape["method"] = command.value("method", json::Tree());
      shape["params"] = command.value("params", json::Tree());
      sent.push_back(shape);
    }
    std::vector<json::Tree> wanted;
    for (const std::string& text : c.commands) wanted.push_back(json::parse_tree(text).value());
    // Comparing whole lists also catches a command too many, which is what the unknown key relies
    // on: its expected list is empty.
    EXPECT_EQ(sent, wanted);
  }
}

}  // namespace
}  // namespace cdp
