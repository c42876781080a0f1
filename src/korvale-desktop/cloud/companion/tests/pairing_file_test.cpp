// "companion.json": what reads, what spoils the whole file, the order it is
// written in, its privacy, and a file that does not read kept aside.
#include <gtest/gtest.h>

#include "korvale-desktop/cloud/companion/pairing_file.h"
#include "test_support/test_support.h"

namespace korvale_desktop::cloud::companion {
namespace {

// A field that may be left out, or an unreadable replay, costs no pairing. A pairing without its
// id or created_ms spoils the whole file, sound ones beside it included: {"id":"b"} has no
// created_ms, so "a" is lost with it.
TEST(CompanionFile, ReadsWhatOlderAndSparserFilesHold) {
  struct Case {
    const char* text;
    std::optional<size_t> pairings;  // none: the whole file counts as unreadable
  };
  const Case cases[] = {
      {R"({"pairings":[{"id":"a","created_ms":5}]})", 1},
      {R"({"schema_version":1})", 0},
      {R"({"pairings":[{"id":"a","created_ms":5,"shade":"blue","push":null}]})", 1},
      {R"({"pairings":[{"id":"a","created_ms":5,"replay":"not a window"}]})", 1},  // the window alone is lost
      {R"({"pairings":[{"id":"a","created_ms":5},{"id":"b"}]})", std::nullopt},
      {R"({"pairings":[{"created_ms":5}]})", std::nullopt},
      {R"(not json)", std::nullopt},
  };
  for (const auto& c : cases) {
    auto read = parse_pairings(c.text);
    // Stopping here when the two disagree keeps *c.pairings below from being read while it is
    // empty.
    ASSERT_EQ(read.has_value(), c.pairings.has_value()) << c.text;
    if (read) {
      EXPECT_EQ(read->size(), *c.pairings) << c.text;
    }
  }
  auto sparse = parse_pairings(R"({"pairings":[{"id":"a","created_ms":5}]})");
  EXPECT_EQ(sparse->front(), (PairingMeta{.id = "a", .devices = {}, .created_ms = 5, .allow_prompts = false,
                                          .push = std::nullopt}));
}

// An older build let a device grow the list without end.
TEST(CompanionFile, AnOverlongDeviceListReadsAsItsFirstNamesAndItsLast) {
  std::string devices;
  for (int i = 0; i < 3001; ++i) devices += (i ? ",\"d" : "\"d") + std::to_string(i) + "\"";
  auto read = parse_pairings(R"({"pairings":[{"id":"a","created_ms":5,"devices":[)" + devices + "]}]}");
  ASSERT_TRUE(read);
  // The first seven names and the last, eight in all: d7 to d2999 are dropped. The assertion below
  // ties this list to kMaxDevices, so a changed bound fails there first.
  const std::vector<std::string> expected{"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d3000"};
  ASSERT_EQ(expected.size(), kMaxDevices);
  EXPECT_EQ(read->front().devices, expected);
  // A list already cut to the bound comes back unchanged, so a further save and load loses no more
  // names.
  auto again = parse_pairings(pairings_text(*read));
  EXPECT_EQ(again, read);
}

// The input has its keys in another order and no schema_version. The text is compared whole, so
// the indentation and the lack of a final newline are pinned too; this pairing has no replay, and
// no key is written for it.
TEST(CompanionFile, WritesKeysInTheirOrderAndDropsUnknownOnes) {
  auto read = parse_pairings(
      R"({"pairings":[{"push":{"auth":"u","p256dh":"k","endpoint":"https://p/1"},"devices":["Phone"],"extra":1,)"
      R"("allow_prompts":true,"created_ms":7,"id":"c1"}]})");
  ASSERT_TRUE(read);
  EXPECT_EQ(pairings_text(*read),
            "{\n"
            "  \"schema_version\": 1,\n"
            "  \"pairings\": [\n"
            "    {\n"
            "      \"id\": \"c1\",\n"
            "      \"created_ms\": 7,\n"
            "      \"allow_prompts\": true,\n"
            "      \"devices\": [\n"
            "        \"Phone\"\n"
            "      ],\n"
            "      \"push\": {\n"
            "        \"endpoint\": \"https://p/1\",\n"
            "        \"p256dh\": \"k\",\n"
            "        \"auth\": \"u\"\n"
            "      }\n"
            "    }\n"
            "  ]\n"
            "}");
}

TEST(CompanionFile, IsPrivateAndRoundTrips) {
  test_support::TempDir dir;
  // The folder is not there yet: the save has to make it, with the right mode.
  const auto folder = dir / "data";
  std::vector<PairingMeta> pairings{{.id = "a",
                                     .devices = {"Phone"},
                                     .created_ms = 3,
                                     .allow_prompts = true,
                                     .push = companion_client::push::Subscription{"https://p/1", "k", "u"},
                                     .replay = R"([{"id":"e1","at_ms":9}])"}};
  ASSERT_EQ(save_pairings(folder, pairings), std::nullopt);
  // The mask leaves just the permission bits; neither the folder nor the file may be open to
  // anyone but its owner.
  EXPECT_EQ(test_support::mode_of(folder) & 0777, 0700u);
  EXPECT_EQ(test_support::mode_of(folder / kFileName) & 0777, 0600u);
  auto loaded = load_pairings(folder);
  EXPECT_EQ(loaded.pairings, pairings);
  EXPECT_EQ(loaded.problem, std::nullopt);
  EXPECT_TRUE(loaded.writable);
}

TEST(CompanionFile, OneThatDoesNotReadIsMovedAsideNotOverwritten) {
  test_support::TempDir dir;
  test_support::write_file(dir / kFileName, R"({"pairings":[{"id":"lost"}]})");
  auto loaded = load_pairings(dir.path());
  EXPECT_TRUE(loaded.pairings.empty());
  ASSERT_TRUE(loaded.problem);
  // Saving stays allowed because the load itself, before any save, has moved the unreadable file
  // out of the way.
  EXPECT_TRUE(loaded.writable);
  EXPECT_FALSE(std::filesystem::exists(dir / kFileName));
  ASSERT_EQ(save_pairings(dir.path(), {}), std::nullopt);
  // The end of the new name varies, so the file is looked for by its prefix: one must be there,
  // its text unchanged by the save.
  size_t kept = 0;
  for (const auto& name : test_support::names_in(dir.path())) {
    if (name.starts_with("companion.json.unreadable-")) {
      ++kept;
      EXPECT_EQ(test_support::read_text(dir / name), R"({"pairings":[{"id":"lost"}]})");
    }
  }
  EXPECT_EQ(kept, 1u);
}

// Unlike a file that does not read, a missing one is no problem to report.
TEST(CompanionFile, MissingFileIsNoPairings) {
  test_support::TempDir dir;
  auto loaded = load_pairings(dir.path());
  EXPECT_TRUE(loaded.pairings.empty());
  EXPECT_EQ(loaded.problem, std::nullopt);
}

}  // namespace
}  // namespace korvale_desktop::cloud::companion
