/*
 * Checks the caps file and its store against real files in temporary folders. The file tests feed
 * raw text to read and look at the caps, the notice and what is left in the folder; the store
 * tests go through Caps and compare the exact bytes written. An empty optional means success for
 * both a notice and the answer of set, hence the many EXPECT_FALSE checks.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "korvale-desktop/crew/caps/caps_file.h"
#include "korvale-desktop/crew/caps/caps_store.h"
#include "store/file_io.h"
#include "test_support/test_support.h"

namespace korvale_desktop::crew::caps {
namespace {

namespace fs = std::filesystem;

void put(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

std::string contents(const fs::path& path) {
  auto bytes = store::read_file(path);
  return bytes && *bytes ? **bytes : std::string("<none>");
}

TEST(CapsFile, KeepsCapsFromOneToEightAndDropsAWrongDocumentWhole) {
  struct Case {
    std::string text;
    CapMap caps;
  };
  // These documents all parse, so none gives a notice. 4294967295 is the largest unsigned 32-bit
  // number: it is read, then dropped as above 8.
  const std::vector<Case> cases = {
      {R"({"codex":3,"claude_code":0,"grok":12})", {{"codex", 3}}},
      {R"({"codex":1,"gemini_cli":8})", {{"codex", 1}, {"gemini_cli", 8}}},
      {R"({"codex":2,"codex":5})", {{"codex", 5}}},
      {R"({"codex":4294967295})", {}},
      {"{}", {}},
  };
  for (const Case& c : cases) {
    test_support::TempDir root;
    put(root / kFileName, c.text);
    ReadCaps read_caps = read(root / kFileName);
    EXPECT_EQ(read_caps.caps, c.caps) << c.text;
    EXPECT_FALSE(read_caps.notice) << c.text;
  }
  EXPECT_TRUE(read("/nonexistent/agent-caps.json").caps.empty());
}

TEST(CapsFile, AFileThatDoesNotParseIsMovedAsideAndTheUserTold) {
  // One value of the wrong type or size spoils the whole document. 4294967296 is one more than 32
  // bits hold, so it fails in parsing, unlike its neighbour in the test above.
  const std::vector<std::string> cases = {
      R"({"codex":-1})", R"({"codex":"3"})", R"({"codex":2.5})", R"({"codex":4294967296})",
      R"({"codex":3} x)", R"([3])", R"({"codex":)",
  };
  for (const std::string& text : cases) {
    test_support::TempDir root;
    put(root / kFileName, text);
    ReadCaps read_caps = read(root / kFileName);
    EXPECT_TRUE(read_caps.caps.empty()) << text;
    ASSERT_TRUE(read_caps.notice) << text;
    EXPECT_FALSE(fs::exists(root / kFileName)) << text;
    size_t aside = 0;
    for (const auto& entry : fs::directory_iterator(root.path())) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("agent-caps.json.unreadable-") && name.ends_with(".bak")) {
        ++aside;
        EXPECT_EQ(contents(entry.path()), text);
        // The notice has to name the very file the caps were moved to, so that the user can find
        // it.
        EXPECT_NE(read_caps.notice->find(name), std::string::npos) << *read_caps.notice;
      }
    }
    EXPECT_EQ(aside, 1u) << text;
  }
}

TEST(CapsFile, AFileThatCannotBeReadIsMovedAsideNotWrittenOverEmpty) {
  test_support::TempDir root;
  // A folder in its place reads as an error also for root.
  fs::create_directory(root / kFileName);
  // A file inside shows that the folder was moved with its contents, not deleted and made anew.
  put(root / kFileName / "inside", "kept");
  ReadCaps read_caps = read(root / kFileName);
  EXPECT_TRUE(read_caps.caps.empty());
  ASSERT_TRUE(read_caps.notice);
  EXPECT_FALSE(fs::exists(root / kFileName));
  size_t aside = 0;
  for (const auto& entry : fs::directory_iterator(root.path())) {
    if (entry.path().filename().string().starts_with("agent-caps.json.unreadable-")) {
      ++aside;
      EXPECT_EQ(contents(entry.path() / "inside"), "kept");
    }
  }
  EXPECT_EQ(aside, 1u);
}

TEST(CapsStore, SetWritesThePrettyFormInNameOrder) {
  test_support::TempDir root;
  Caps caps(root.path());
  EXPECT_FALSE(caps.cap("codex"));
  EXPECT_FALSE(caps.set("codex", 3));
  EXPECT_EQ(contents(root / kFileName), "{\n  \"codex\": 3\n}");
  EXPECT_FALSE(caps.set("claude_code", 2));
  // Set second yet written first: the order comes from the map's keys, not from the calls.
  EXPECT_EQ(contents(root / kFileName), "{\n  \"claude_code\": 2,\n  \"codex\": 3\n}");
  EXPECT_FALSE(caps.set("claude_code", 9));  // out of range clears
  EXPECT_FALSE(caps.set("codex", 0));
  EXPECT_FALSE(caps.cap("codex"));
  EXPECT_EQ(contents(root / kFileName), "{}");
  // A quote in the name checks that keys are escaped on writing and unescaped on reading, through
  // a second store opened on the same folder.
  EXPECT_FALSE(caps.set("we\"ird", 1));
  EXPECT_EQ(Caps(root.path()).cap("we\"ird"), 1u) << "what is written reads back";
}

TEST(CapsStore, AStateFolderThatCannotBeWrittenKeepsTheCapForTheRunAndSaysSo) {
  test_support::TempDir scratch;
  // With a plain file where the state folder should be, no path below it can be created, so the
  // write fails whatever the user's rights.
  put(scratch / "not-a-folder", "");
  Caps caps(scratch / "not-a-folder");
  auto notice = caps.set("codex", 4);
  ASSERT_TRUE(notice);
  EXPECT_NE(notice->find("until Korvale quits"), std::string::npos) << *notice;
  EXPECT_EQ(caps.cap("codex"), 4u);
  // The cap was held in memory alone, so reading again from a place without a file loses it.
  caps.reload();
  EXPECT_FALSE(caps.cap("codex")) << "a reload takes the file's caps";
}

}  // namespace
}  // namespace korvale_desktop::crew::caps
