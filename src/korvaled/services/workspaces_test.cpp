#include "korvaled/services/workspaces.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "test_support/test_support.h"

namespace korvaled::services::workspaces {
namespace {

namespace hw = host_wire::workspace;
using host_wire::JsonValue;
using test_support::TempDir;

hw::Save save(std::string id, std::string doc, std::optional<std::uint64_t> base) {
  return hw::Save{std::move(id), JsonValue{std::move(doc)}, base};
}

TEST(HostWorkspaces, RevisionsGrowAndStaleSavesGetTheKeptCopy) {
  TempDir dir;
  Workspaces store(dir / "host-workspaces");
  EXPECT_EQ(*store.load("w1"), (hw::Loaded{0, std::nullopt}));
  EXPECT_EQ(std::get<hw::outcome::Conflict>(*store.save(save("w1", "{}", 3))),
            (hw::outcome::Conflict{0, std::nullopt}));
  EXPECT_EQ(std::get<hw::outcome::Saved>(*store.save(save("w1", R"({"a":1})", 0))).revision, 1u);
  EXPECT_EQ(test_support::read_text(dir / "host-workspaces/w1.json"), R"({"revision":1,"document":{"a":1}})");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "host-workspaces/w1.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((dir / "host-workspaces").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  EXPECT_EQ(std::get<hw::outcome::Saved>(*store.save(save("w1", R"({"b":2})", 1))).revision, 2u);
  const auto stale = std::get<hw::outcome::Conflict>(*store.save(save("w1", R"({"c":3})", 1)));
  EXPECT_EQ(stale, (hw::outcome::Conflict{2, JsonValue{R"({"b":2})"}}));
  EXPECT_EQ(std::get<hw::outcome::Saved>(*store.save(save("w1", R"({"d":4})", std::nullopt))).revision, 3u);
  EXPECT_EQ(*store.load("w1"), (hw::Loaded{3, JsonValue{R"({"d":4})"}}));

  EXPECT_EQ(*store.remove("w1"), true);
  EXPECT_EQ(*store.remove("w1"), false);
  EXPECT_EQ(*store.load("w1"), (hw::Loaded{0, std::nullopt}));
}

TEST(HostWorkspaces, RefusesBadIdsNonObjectsAndOversizedDocuments) {
  TempDir dir;
  Workspaces store(dir.path());
  for (const std::string& id : {std::string(), std::string("a.b"), std::string(129, 'a'), std::string("a/b")}) {
    EXPECT_EQ(store.load(id).error().message, hw::not_a_workspace_id(id));
    EXPECT_EQ(store.remove(id).error().message, hw::not_a_workspace_id(id));
  }
  EXPECT_TRUE(store.load(std::string(128, 'a')));
  for (const char* not_object : {"[1]", "\"x\"", "3", "true", "null"}) {
    EXPECT_EQ(store.save(save("w", not_object, std::nullopt)).error().message, "a workspace document is a JSON object");
  }
  const std::string filler = R"({"x":")";
  const std::string exact = filler + std::string(kDocumentLimit - filler.size() - 2, 'y') + "\"}";
  ASSERT_EQ(exact.size(), kDocumentLimit);
  EXPECT_TRUE(store.save(save("w", exact, std::nullopt)));
  const std::string over = filler + std::string(kDocumentLimit - filler.size() - 1, 'y') + "\"}";
  EXPECT_EQ(store.save(save("w", over, std::nullopt)).error().message,
            "the canvas is too large to keep on the host (768 KiB, at most 768 KiB)");
}

// The one file beside the copies whose name says it was moved aside.
std::optional<std::filesystem::path> moved_aside(const TempDir& dir, std::string_view id) {
  for (const auto& name : test_support::names_in(dir.path())) {
    if (name.starts_with(std::string(id) + ".json.unreadable-") && name.ends_with(".bak")) return dir / name;
  }
  return std::nullopt;
}

TEST(HostWorkspaces, AnUnreadableCopyIsMovedAsideByteForByteAndTheCanvasGoesOn) {
  struct Case {
    const char* bytes;
    std::optional<std::uint64_t> base;  // of the save that meets it
    std::uint64_t saved;                // the revision that save gets
  };
  for (const Case& c : {Case{R"({"revision":1,"extra":true})", 1, 2}, Case{"not json", 7, 8},
                        Case{R"({"revision":3,"document":{}} tail)", std::nullopt, 1}, Case{"\xff\xfe", 0, 1}}) {
    TempDir dir;
    Workspaces store(dir.path());
    test_support::write_file(dir / "w.json", c.bytes);
    auto saved = store.save(save("w", R"({"fresh":1})", c.base));
    ASSERT_TRUE(saved) << c.bytes << ": " << saved.error().message;
    EXPECT_EQ(std::get<hw::outcome::Saved>(*saved).revision, c.saved) << c.bytes;
    const auto aside = moved_aside(dir, "w");
    ASSERT_TRUE(aside) << c.bytes;
    EXPECT_EQ(test_support::read_text(*aside), c.bytes);
    EXPECT_EQ(*store.load("w"), (hw::Loaded{c.saved, JsonValue{R"({"fresh":1})"}})) << c.bytes;

    // Met by a load: no copy, and the next save is the first.
    TempDir other;
    Workspaces loading(other.path());
    test_support::write_file(other / "w.json", c.bytes);
    EXPECT_EQ(*loading.load("w"), (hw::Loaded{0, std::nullopt})) << c.bytes;
    EXPECT_EQ(test_support::read_text(moved_aside(other, "w").value_or(other / "none")), c.bytes);
    EXPECT_EQ(std::get<hw::outcome::Saved>(*loading.save(save("w", "{}", 0))).revision, 1u);
  }
  TempDir dir;
  Workspaces store(dir.path());
  test_support::write_file(dir / "v.json", R"({"document":{"k":1},"revision":4,"extra":true})");
  EXPECT_EQ(*store.load("v"), (hw::Loaded{4, JsonValue{R"({"k":1})"}}));
  EXPECT_EQ(test_support::names_in(dir.path()), std::vector<std::string>{"v.json"});
}

}  // namespace
}  // namespace korvaled::services::workspaces
