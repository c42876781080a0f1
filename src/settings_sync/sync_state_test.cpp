// "sync.json": what reads, how it is written, and the form before sealed
// stamps were kept.
#include "settings_sync/sync_state.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "settings_sync/sync_key.h"

namespace {

using settings_sync::Agreed;
using settings_sync::read_state;
using settings_sync::SyncState;
using settings_sync::write_state;

constexpr std::uint64_t kNow = 1'790'000'000'000;
constexpr std::uint64_t kDay = 24ull * 60 * 60 * 1000;

SyncState of(std::uint64_t cursor, std::map<std::string, Agreed> docs) {
  return SyncState{settings_sync::kStateVersion, cursor, std::move(docs)};
}

TEST(SyncState, ReadsOnlyAWholeValidState) {
  const std::string h(64, 'a');
  const SyncState full = of(42, {{"agent-caps", Agreed{h, 7, 7, std::nullopt}}, {"arrangement:x", Agreed{"", 9, {}, 9}}});
  EXPECT_EQ(read_state(write_state(full), kNow), full);
  EXPECT_EQ(read_state(R"({"schema_version":2,"cursor":3,"other":[1]})", kNow), of(3, {}));
  EXPECT_EQ(read_state(R"({"schema_version":2,"docs":{"a":{"hash":"","updated_ms":1,"x":0}}})", kNow),
            of(0, {{"a", Agreed{"", 1}}}));
  for (const char* bad : {"", "{", "[]", "null", R"({"cursor":-1})", R"({"cursor":1.5})", R"({"cursor":"1"})",
                          R"({"cursor":1,"docs":{"agent-caps":{"hash":"ab"}}})", R"({"docs":{"a":{"updated_ms":1}}})",
                          R"({"docs":[]})", R"({"cursor":1,"cursor":2})", R"({"cursor":1} x)",
                          R"({"docs":{"a":{"hash":"","updated_ms":1,"sealed_ms":"1"}}})"}) {
    EXPECT_EQ(read_state(bad, kNow), of(0, {})) << bad;
  }
}

// What a build before sealed stamps wrote: a number that may be a sealed
// stamp is taken for one; one further ahead than any seal could be (a
// service's own number) is dropped; one from before any seal stays the
// service's number alone.
TEST(SyncState, TheFormBeforeSealedStampsIsReadBySealsThatCouldBe) {
  const std::uint64_t ten_years_on = kNow + 3650 * kDay;
  const std::uint64_t before_seals = settings_sync::kStampedSince - 1;
  const std::string text = fmt::format(
      R"({{"cursor":5,"docs":{{"agent-caps":{{"hash":"c","updated_ms":{}}},"agent-roles":{{"hash":"r","updated_ms":{}}},)"
      R"("arrangement:x":{{"hash":"","updated_ms":{}}},"agent-accounts":{{"hash":"a","updated_ms":{}}}}}}})",
      kNow - 1000, ten_years_on, before_seals, kNow + kDay);
  const SyncState expected = of(5, {{"agent-caps", Agreed{"c", kNow - 1000, kNow - 1000}},
                                    {"agent-roles", Agreed{"r", 0}},
                                    {"arrangement:x", Agreed{"", before_seals}},
                                    {"agent-accounts", Agreed{"a", kNow + kDay, kNow + kDay}}});
  EXPECT_EQ(read_state(text, kNow), expected);
  // A first form that names itself reads the same.
  EXPECT_EQ(read_state(R"({"schema_version":1,"docs":{"agent-caps":{"hash":"c","updated_ms":)" +
                           std::to_string(kNow) + "}}}",
                       kNow),
            of(0, {{"agent-caps", Agreed{"c", kNow, kNow}}}));
}

TEST(SyncState, IsWrittenPrettyInItsKeyOrder) {
  EXPECT_EQ(write_state({}), "{\n  \"schema_version\": 2,\n  \"cursor\": 0,\n  \"docs\": {}\n}");
  EXPECT_EQ(write_state(of(42, {{"b", Agreed{"", 2}}, {"a", Agreed{"ff", 1, 1, 1}}})),
            "{\n  \"schema_version\": 2,\n  \"cursor\": 42,\n  \"docs\": {\n    \"a\": {\n      \"hash\": \"ff\",\n"
            "      \"updated_ms\": 1,\n      \"sealed_ms\": 1,\n      \"pushed_ms\": 1\n    },\n    \"b\": {\n"
            "      \"hash\": \"\",\n      \"updated_ms\": 2\n    }\n  }\n}");
}

}  // namespace
