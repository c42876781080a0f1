// The browser-level commands, against a scripted DevTools end behind a
// stand-in browser program.
#include <gtest/gtest.h>

#include <fmt/core.h>

#include "cdp/browser.h"
#include "cdp/message.h"
#include "cdp/testing/browser_fixture.h"
#include "cdp/testing/fake_devtools.h"
#include "test_support/test_support.h"

namespace cdp {
namespace {

using testing::FakeDevtools;

// Answers by method name alone and keeps no state, so the same ids come back however often a
// command is sent. A method not named here, such as Page.enable, gets an empty result object.
std::vector<FakeDevtools::Send> browser_script(const json::Tree& command) {
  const std::string method = message::text_member(command, "method").value_or("");
  json::Tree result = json::Tree::object();
  if (method == "Target.createBrowserContext") result["browserContextId"] = "CTX1";
  if (method == "Target.createTarget") result["targetId"] = "PAGE1";
  // The session id is built from the target id, PAGE1 giving S-PAGE1, so a test can see that a
  // page's commands carry the session its own attach returned.
  if (method == "Target.attachToTarget") result["sessionId"] = "S-" + command["params"]["targetId"].get<std::string>();
  // Three of the five entries are pages: one with a context, one with an opener and one with
  // neither id nor address. The other two must be filtered out.
  if (method == "Target.getTargets") {
    result = json::parse_tree(R"({"targetInfos":[
      {"targetId":"PAGE1","type":"page","url":"http://a/","browserContextId":"CTX1"},
      {"targetId":"SW1","type":"service_worker","url":"http://a/sw.js"},
      {"targetId":"POP1","type":"page","url":"http://a/popup","openerId":"PAGE1"},
      {"type":"page"},
      {"targetId":"B","type":"browser"}]})")
                 .value();
  }
  return {{FakeDevtools::reply(command, result)}};
}

// Each test launches its own browser against its own fake. browser_ is declared after dir_ and
// fake_, so it is destroyed first, while the profile directory and the scripted end still exist.
class CdpBrowserTargets : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto program = fake_.program(dir_.path(), "browser");
    auto launched = Browser::launch(program, dir_ / "profile", LaunchOptions{});
    ASSERT_TRUE(launched) << launched.error().display();
    browser_.emplace(std::move(*launched));
    // The launch's own question.
    ASSERT_EQ(sent(0), (std::vector<std::string>{R"({"id":1,"method":"Browser.getVersion","params":{}})"}));
    // From here on sent() leaves out the launch's command unless it is given an index.
    start_ = 1;
  }

  // The commands sent since `from` (after the launch's).
  std::vector<std::string> sent(std::optional<std::size_t> from = std::nullopt) const {
    // Commands are compared as dumped JSON, so the expectations also fix the ids and the order of
    // the members.
    std::vector<std::string> out;
    const auto commands = fake_.commands();
    for (std::size_t i = from.value_or(start_); i < commands.size(); ++i) out.push_back(commands[i].dump());
    return out;
  }

  test_support::TempDir dir_;
  FakeDevtools fake_{browser_script};
  std::optional<Browser> browser_;
  std::size_t start_ = 0;
};

// Each Page numbers its commands from 1, so the ids repeat: 1 and 2 on the browser's session, then
// 1 and 2 again under S-PAGE1.
TEST_F(CdpBrowserTargets, OpeningAPageInTheDefaultContext) {
  auto opened = browser_->open_page(false);
  ASSERT_TRUE(opened) << opened.error().display();
  EXPECT_EQ(opened->target_id, "PAGE1");
  EXPECT_EQ(opened->context_id, std::nullopt);
  // The browser's own session, then the page's with its two domains.
  EXPECT_EQ(sent(), (std::vector<std::string>{
                        R"({"id":1,"method":"Target.createTarget","params":{"url":"about:blank"}})",
                        R"({"id":2,"method":"Target.attachToTarget","params":{"targetId":"PAGE1","flatten":true}})",
                        R"({"id":1,"method":"Page.enable","params":{},"sessionId":"S-PAGE1"})",
                        R"({"id":2,"method":"Runtime.enable","params":{},"sessionId":"S-PAGE1"})",
                    }));
}

TEST_F(CdpBrowserTargets, OpeningASeparatePageMakesItsContext) {
  auto opened = browser_->open_page(true);
  ASSERT_TRUE(opened) << opened.error().display();
  EXPECT_EQ(opened->context_id, "CTX1");
  // The context has to come first, because the target's command names the id that this reply
  // returns.
  EXPECT_EQ(sent()[0], R"({"id":1,"method":"Target.createBrowserContext","params":{}})");
  EXPECT_EQ(sent()[1],
            R"({"id":2,"method":"Target.createTarget","params":{"url":"about:blank","browserContextId":"CTX1"}})");
}

TEST_F(CdpBrowserTargets, OnlyPagesAreListed) {
  auto pages = browser_->pages();
  ASSERT_TRUE(pages) << pages.error().display();
  // The page entry without an id counts too, and shows up last with empty strings.
  ASSERT_EQ(pages->size(), 3u);
  EXPECT_EQ((*pages)[0].target_id, "PAGE1");
  EXPECT_EQ((*pages)[0].context_id, "CTX1");
  EXPECT_EQ((*pages)[0].opener_id, std::nullopt);
  EXPECT_EQ((*pages)[1].target_id, "POP1");
  EXPECT_EQ((*pages)[1].opener_id, "PAGE1");
  EXPECT_EQ((*pages)[1].url, "http://a/popup");
  EXPECT_EQ((*pages)[2].target_id, "");
  EXPECT_EQ((*pages)[2].url, "");
}

// Without a context one command goes out, with one there are two, the target closed before its
// context is disposed of.
TEST_F(CdpBrowserTargets, ClosingAPageAndItsContext) {
  ASSERT_TRUE(browser_->close_page("PAGE1", std::nullopt));
  EXPECT_EQ(sent(), (std::vector<std::string>{R"({"id":1,"method":"Target.closeTarget","params":{"targetId":"PAGE1"}})"}));
  ASSERT_TRUE(browser_->close_page("PAGE1", "CTX1"));
  // Starting one further on skips the first call's closeTarget, leaving the two commands of the
  // second call.
  EXPECT_EQ(sent(start_ + 1), (std::vector<std::string>{
                         R"({"id":2,"method":"Target.closeTarget","params":{"targetId":"PAGE1"}})",
                         R"({"id":3,"method":"Target.disposeBrowserContext","params":{"browserContextId":"CTX1"}})",
                     }));
}

// The ids cover the empty string, path separators, a space and a line break. The last line
// attaches with a well-formed id, which shows that the refusals come from the ids and not from a
// browser that is unable to answer.
TEST_F(CdpBrowserTargets, AttachRefusesIdsThatAreNoIds) {
  for (const char* id : {"", "a/b", "x y", "PAGE1\r\nHost: evil", "../browser/x"}) {
    auto page = browser_->attach(id);
    ASSERT_FALSE(page) << id;
    EXPECT_EQ(page.error().kind, CdpError::Kind::Connection) << id;
  }
  EXPECT_EQ(sent(), std::vector<std::string>{}) << "nothing is asked for them";
  EXPECT_TRUE(browser_->attach("POP1"));
}

}  // namespace
}  // namespace cdp
