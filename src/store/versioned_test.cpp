/*
 * Runs load against real files in a temporary folder and checks three things together: the result,
 * the bytes left in the document, and the names left beside it. Two small document types stand in
 * for real ones: Canvas takes the provided migration and spans two versions, Groups brings its own
 * migrate and has one. Their json::Describe specializations drive decoding and encoding, so the
 * required and defaulted fields there decide which files count as readable. The last tests call
 * backup_path, io_err and quarantine directly.
 */
#include "store/versioned.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support/test_support.h"

namespace {

// Shaped like the canvas document: read without migration from 7, newest
// known 8, the provided migration.
struct Canvas {
  static constexpr std::string_view KIND = "workspace";
  // With 7 and 8 here, version 6 and below is migrated, 7 and 8 load as they are, and 9 and above
  // is flagged newer or refused.
  static constexpr uint32_t CURRENT = 7;
  static constexpr uint32_t SUPPORTED = 8;

  uint32_t schema_version = 7;
  std::string name;
  std::vector<std::string> nodes;
};

// Shaped like the sidebar registry: one version, its own migration from the
// layouts before it.
struct Groups {
  static constexpr std::string_view KIND = "workspace groups";
  static constexpr uint32_t CURRENT = 2;
  static constexpr uint32_t SUPPORTED = 2;

  uint32_t schema_version = 2;
  std::vector<std::string> groups;

  // Version 1 called the list "names"; version 0 cannot be brought forward.
  static std::expected<json::Tree, json::Error> migrate(uint32_t from, json::Tree doc) {
    // load wraps this text in its migration error and returns before the rewrite, so a refused
    // document keeps its bytes.
    if (from == 0) return std::unexpected(json::Error{"layout 0 is not supported", std::nullopt});
    if (doc.contains("names")) {
      doc["groups"] = doc["names"];
      doc.erase("names");
    }
    // A type's own migrate replaces the provided one entirely, so it has to set the version
    // itself. Without this line a version 1 file would be decoded and rewritten still saying 1,
    // and would be migrated again on the next load.
    doc["schema_version"] = CURRENT;
    return doc;
  }
};

}  // namespace

template <>
struct json::Describe<Canvas> {
  // "name" has no default, so a file lacking it does not decode, while a missing "nodes" is
  // accepted. Members not listed here, such as "extra" or "gone" in the tests, are ignored on
  // reading and therefore absent from a rewritten file.
  static constexpr auto record =
      json::record<Canvas>("Canvas", json::field("schema_version", &Canvas::schema_version),
                           json::field("name", &Canvas::name), json::field("nodes", &Canvas::nodes, json::Default));
};

template <>
struct json::Describe<Groups> {
  static constexpr auto record = json::record<Groups>("Groups", json::field("schema_version", &Groups::schema_version),
                                                      json::field("groups", &Groups::groups, json::Default));
};

namespace store::versioned {
namespace {

using test_support::names_in;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;
namespace fs = std::filesystem;

static_assert(Versioned<Canvas>);
static_assert(Versioned<Groups>);

// "w1.json.unreadable-{seconds}.bak", seconds in decimal.
bool is_quarantined_name(const std::string& name) {
  const std::string head = "w1.json.unreadable-";
  const std::string tail = ".bak";
  // The size test demands at least one digit: "w1.json.unreadable-.bak" is exactly head plus tail,
  // and its empty middle would otherwise pass the digit search below. A numbered copy ending in
  // "-2.bak" is rejected too, because of its hyphen.
  if (!name.starts_with(head) || !name.ends_with(tail) || name.size() <= head.size() + tail.size()) return false;
  const std::string digits = name.substr(head.size(), name.size() - head.size() - tail.size());
  return digits.find_first_not_of("0123456789") == std::string::npos;
}

class VersionedLoad : public ::testing::Test {
 protected:
  TempDir tmp;
  // Built from tmp, so it must stay declared after it. GoogleTest constructs a new fixture for
  // each test, which gives each one its own folder.
  fs::path doc = tmp / "w1.json";

  // The only file left besides the document's own name, if any.
  std::vector<std::string> files() const { return names_in(tmp.path()); }
};

TEST_F(VersionedLoad, AbsentFileIsNothing) {
  auto loaded = load<Canvas>(doc);
  ASSERT_TRUE(loaded);
  // An absent file is a success holding an empty optional, distinct from an error; hence the two
  // separate checks.
  EXPECT_FALSE(loaded->has_value());
  EXPECT_TRUE(files().empty());
}

TEST_F(VersionedLoad, FileThatCannotBeReadIsIoAndStays) {
  // Reading a folder fails with an error other than "not found", so load reports Io before any
  // parsing and never reaches the quarantine step. The inner folder shows that nothing was moved.
  fs::create_directories(doc / "inside");  // a folder where the file should be
  auto loaded = load<Canvas>(doc);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().kind, StoreError::Kind::Io);
  EXPECT_TRUE(loaded.error().text().starts_with("i/o error on " + doc.string() + ": ")) << loaded.error().text();
  EXPECT_TRUE(fs::is_directory(doc / "inside"));
}

TEST_F(VersionedLoad, OwnVersionsLoadUntouched) {
  for (const uint32_t v : {7u, 8u}) {
    // The unknown "extra" member has no place in Canvas, so any rewrite would lose it; the byte
    // comparison below would catch that.
    const std::string text = R"({"schema_version": )" + std::to_string(v) + R"(, "name": "n", "extra": 1})";
    write_file(doc, text);
    auto loaded = load<Canvas>(doc);
    ASSERT_TRUE(loaded && loaded->has_value()) << v;
    EXPECT_EQ((*loaded)->document.schema_version, v);
    EXPECT_EQ((*loaded)->document.name, "n");
    EXPECT_FALSE((*loaded)->newer);
    EXPECT_EQ((*loaded)->migrated_from, std::nullopt);
    EXPECT_EQ(read_file(doc), text);
    EXPECT_EQ(files(), std::vector<std::string>{"w1.json"});
  }
}

TEST_F(VersionedLoad, RepeatedKeyKeepsItsLastValue) {
  write_file(doc, R"({"schema_version": 7, "name": "first", "nodes": ["a"], "name": "last", "nodes": []})");
  auto loaded = load<Canvas>(doc);
  ASSERT_TRUE(loaded && loaded->has_value());
  EXPECT_EQ((*loaded)->document.name, "last");
  EXPECT_TRUE((*loaded)->document.nodes.empty());
}

TEST_F(VersionedLoad, NewerIsReadOnlyOrRefusedAndNeverTouched) {
  struct Case {
    std::string text;
    bool reads;
    std::string error;
  };
  // The second text would be quarantined at version 7 or 8, but a newer file that does not decode
  // is left in place. The third is 2^32: it is compared as 64 bits, so 4294967296 > 8 holds, and
  // only the message clamps it to 4294967295. Cut to 32 bits first, it would become 0 and be
  // migrated.
  const std::vector<Case> cases = {
      {R"({"schema_version": 9, "name": "n", "future": {}})", true, ""},
      {R"({"schema_version": 9, "name": 5})", false, "workspace schema version 9 is newer than supported version 8"},
      {R"({"schema_version": 4294967296, "name": "n"})", false,
       "workspace schema version 4294967295 is newer than supported version 8"},
  };
  for (const auto& c : cases) {
    write_file(doc, c.text);
    auto loaded = load<Canvas>(doc);
    if (c.reads) {
      ASSERT_TRUE(loaded && loaded->has_value()) << c.text;
      EXPECT_TRUE((*loaded)->newer);
      EXPECT_EQ((*loaded)->document.schema_version, 9u);
      EXPECT_EQ((*loaded)->migrated_from, std::nullopt);
    } else {
      ASSERT_FALSE(loaded) << c.text;
      EXPECT_EQ(loaded.error().kind, StoreError::Kind::Newer);
      EXPECT_EQ(loaded.error().text(), c.error);
    }
    EXPECT_EQ(read_file(doc), c.text);
    EXPECT_EQ(files(), std::vector<std::string>{"w1.json"});
  }
}

TEST_F(VersionedLoad, OlderIsBackedUpThenMigratedAndRewritten) {
  const std::string old = "{\"schema_version\": 5, \"name\": \"n\", \"nodes\": [\"a\"], \"gone\": true}\n";
  write_file(doc, old);
  auto loaded = load<Canvas>(doc);
  ASSERT_TRUE(loaded && loaded->has_value()) << (loaded ? "" : loaded.error().text());
  EXPECT_EQ((*loaded)->migrated_from, 5u);
  EXPECT_FALSE((*loaded)->newer);
  EXPECT_EQ((*loaded)->document.schema_version, 7u);
  // The final line feed and the "gone" member survive only in the backup; the rewritten document
  // is encoded afresh from Canvas, without either.
  EXPECT_EQ(read_file(tmp / "w1.json.v5.bak"), old);
  EXPECT_EQ(read_file(doc), "{\n  \"schema_version\": 7,\n  \"name\": \"n\",\n  \"nodes\": [\n    \"a\"\n  ]\n}");
  EXPECT_EQ(files(), (std::vector<std::string>{"w1.json", "w1.json.v5.bak"}));
}

TEST_F(VersionedLoad, MigrationThatDoesNotReadLeavesFileAndBackup) {
  // The provided migration succeeds on this text, since it only sets the version; decoding the
  // result is what fails. By then the backup is written, but the document is replaced only after
  // decode and encode succeed.
  const std::string old = R"({"schema_version": 6, "nodes": "not a list"})";
  write_file(doc, old);
  auto loaded = load<Canvas>(doc);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().kind, StoreError::Kind::Migration);
  EXPECT_TRUE(loaded.error().text().starts_with("migrating workspace from version 6 failed: "))
      << loaded.error().text();
  EXPECT_EQ(read_file(doc), old);
  EXPECT_EQ(read_file(tmp / "w1.json.v6.bak"), old);
}

TEST_F(VersionedLoad, FailedBackupChangesNothing) {
  const std::string old = R"({"schema_version": 5, "name": "n"})";
  write_file(doc, old);
  // A folder that is not empty occupies the backup's name, so the file cannot be put there. The
  // error names the backup path rather than the document, and migration never starts.
  fs::create_directories(tmp / "w1.json.v5.bak/in-the-way");
  auto loaded = load<Canvas>(doc);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().kind, StoreError::Kind::Io);
  EXPECT_EQ(loaded.error().path, tmp / "w1.json.v5.bak");
  EXPECT_EQ(read_file(doc), old);
}

TEST_F(VersionedLoad, ByteOrderMarkIsSkippedAndKeptInTheBackup) {
  const std::string bom = "\xEF\xBB\xBF";
  write_file(doc, bom + R"({"schema_version": 7, "name": "n"})");
  auto current = load<Canvas>(doc);
  ASSERT_TRUE(current && current->has_value());
  EXPECT_EQ((*current)->document.name, "n");

  const std::string old = bom + R"({"schema_version": 3, "name": "n"})";
  write_file(doc, old);
  auto migrated = load<Canvas>(doc);
  ASSERT_TRUE(migrated && migrated->has_value());
  EXPECT_EQ(read_file(tmp / "w1.json.v3.bak"), old);
  // The mark is skipped for parsing but kept in the stored bytes that become the backup. The
  // rewrite comes from encode, which adds none.
  EXPECT_FALSE(read_file(doc)->starts_with(bom));
}

TEST_F(VersionedLoad, UnreadableFilesAreMovedAsideUnchanged) {
  const std::vector<std::string> texts = {
      "not json at all",
      R"({"schema_version": 7, "name": "n"} trailing)",
      R"({"schema_version": 7, "name": ["wrong type"]})",
      R"({"schema_version": 8})",  // a required member missing
      "{\"schema_version\": 7, \"name\": \"\xff\"}",
  };
  for (const auto& text : texts) {
    // Each text gets its own folder because quarantined copies stay behind: a second one within
    // the same second would be numbered, failing both the name check and the count of one.
    TempDir dir;
    const fs::path path = dir / "w1.json";
    write_file(path, text);
    auto loaded = load<Canvas>(path);
    ASSERT_FALSE(loaded) << text;
    EXPECT_EQ(loaded.error().kind, StoreError::Kind::Quarantined) << text;
    EXPECT_FALSE(fs::exists(path));
    const auto names = names_in(dir.path());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(is_quarantined_name(names[0])) << names[0];
    EXPECT_EQ(loaded.error().moved_to, dir / names[0]);
    EXPECT_EQ(read_file(dir / names[0]), text);
    EXPECT_EQ(loaded.error().text(),
              path.string() + " could not be read; it was moved aside, unchanged, to " + (dir / names[0]).string());
  }
}

// Two unreadable files under one name within the same second: the second
// must not replace the first one's quarantined copy.
TEST_F(VersionedLoad, QuarantineNeverReplacesAnEarlierCopy) {
  write_file(doc, "broken one");
  ASSERT_FALSE(load<Canvas>(doc));
  write_file(doc, "broken two");
  ASSERT_FALSE(load<Canvas>(doc));
  std::vector<std::string> kept;
  for (const auto& name : files()) kept.push_back(*read_file(tmp / name));
  // Contents are compared, not names, so the test holds whether both copies fall in one second
  // (the second gets "-2") or the clock ticks between them. Sorting removes any dependence on name
  // order.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"broken one", "broken two"}));
  EXPECT_FALSE(fs::exists(doc));
}

TEST_F(VersionedLoad, WithoutUsableVersionNothingIsMovedAndTheErrorSaysWhatIsWrong) {
  struct Case {
    std::string text;
    StoreError::Kind kind;
    std::string said;  // after "workspace file {path}"
  };
  const std::string wrong = ": schema_version must be a whole number of 0 or more, not ";
  // Valid JSON that is not an object counts as having no version, like an object without the
  // member. 7.0 and 7e0 are refused although they equal 7, because the number's written form
  // decides. The last value exceeds 24 characters, so the message shows the first 24 and an
  // ellipsis.
  const std::vector<Case> cases = {
      {R"([1, 2])", StoreError::Kind::NoVersion, " has no schema version"},
      {R"({"name": "n"})", StoreError::Kind::NoVersion, " has no schema version"},
      {R"("text")", StoreError::Kind::NoVersion, " has no schema version"},
      {R"({"schema_version": "7"})", StoreError::Kind::BadVersion, wrong + "a string"},
      {R"({"schema_version": 7.5})", StoreError::Kind::BadVersion, wrong + "7.5"},
      {R"({"schema_version": 7.0})", StoreError::Kind::BadVersion, wrong + "7.0"},
      {R"({"schema_version": 7e0})", StoreError::Kind::BadVersion, wrong + "7e0"},
      {R"({"schema_version": -1})", StoreError::Kind::BadVersion, wrong + "-1"},
      {R"({"schema_version": null})", StoreError::Kind::BadVersion, wrong + "null"},
      {R"({"schema_version": true})", StoreError::Kind::BadVersion, wrong + "true"},
      {R"({"schema_version": [7]})", StoreError::Kind::BadVersion, wrong + "an array"},
      {R"({"schema_version": {"v": 7}})", StoreError::Kind::BadVersion, wrong + "an object"},
      {R"({"schema_version": 0.000000000000000000000000000001})", StoreError::Kind::BadVersion,
       wrong + "0.0000000000000000000000…"},
  };
  for (const auto& c : cases) {
    write_file(doc, c.text);
    auto loaded = load<Canvas>(doc);
    ASSERT_FALSE(loaded) << c.text;
    EXPECT_EQ(loaded.error().kind, c.kind) << c.text;
    EXPECT_EQ(loaded.error().text(), "workspace file " + doc.string() + c.said);
    EXPECT_EQ(read_file(doc), c.text);
    EXPECT_EQ(files(), std::vector<std::string>{"w1.json"});
  }
}

TEST_F(VersionedLoad, AVersionTooLargeForAnyNumberIsNewer) {
  // Too large for 64 bits, so it is read as the largest 64-bit value, which is above 8, and is
  // clamped to 32 bits for the message.
  const std::string text = R"({"schema_version": 123456789012345678901234567890, "name": "n"})";
  write_file(doc, text);
  auto loaded = load<Canvas>(doc);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().text(), "workspace schema version 4294967295 is newer than supported version 8");
  EXPECT_EQ(read_file(doc), text);
  // "-0" carries a minus sign yet counts as version 0, so it is older than 7 and gets migrated.
  write_file(doc, R"({"schema_version": -0, "name": "n"})");
  auto zero = load<Canvas>(doc);
  ASSERT_TRUE(zero && *zero) << (zero ? "absent" : zero.error().text());
  EXPECT_EQ((*zero)->migrated_from, 0u);
}

TEST(VersionedOwnMigration, RegistryLayoutsAreBroughtForward) {
  TempDir tmp;
  const fs::path doc = tmp / "workspace-groups.json";
  const std::string v1 = R"({"schema_version": 1, "names": ["a", "b"]})";
  write_file(doc, v1);
  auto loaded = load<Groups>(doc);
  ASSERT_TRUE(loaded && loaded->has_value()) << (loaded ? "" : loaded.error().text());
  EXPECT_EQ((*loaded)->document.groups, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ((*loaded)->migrated_from, 1u);
  EXPECT_EQ(read_file(tmp / "workspace-groups.json.v1.bak"), v1);

  write_file(doc, R"({"schema_version": 0})");
  auto refused = load<Groups>(doc);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "migrating workspace groups from version 0 failed: layout 0 is not supported");
  EXPECT_EQ(read_file(doc), R"({"schema_version": 0})");

  // The wrongly typed "groups" makes decoding fail, which turns a newer file into an error instead
  // of a read-only result.
  write_file(doc, R"({"schema_version": 3, "groups": 1})");
  EXPECT_EQ(load<Groups>(doc).error().text(), "workspace groups schema version 3 is newer than supported version 2");
}

TEST(VersionedNames, BackupPathAndIoErrorConverter) {
  EXPECT_EQ(backup_path("/s/workspaces/w1.json", 5), fs::path("/s/workspaces/w1.json.v5.bak"));
  // A bare file name has an empty parent path, so the backup name gains no folder or separator.
  EXPECT_EQ(backup_path("w1.json", 12), fs::path("w1.json.v12.bak"));
  const StoreError e = io_err("/s/x.json")(sys::Error::from_errno(ENOENT));
  EXPECT_EQ(e.kind, StoreError::Kind::Io);
  EXPECT_EQ(e.text(), "i/o error on /s/x.json: No such file or directory (os error 2)");
  EXPECT_EQ(StoreError::read_only_newer("/s/w.json").text(),
            "refusing to replace /s/w.json: it is open read-only because it is newer than this build");
}

TEST(VersionedNames, QuarantineOfAMissingFileIsIo) {
  TempDir tmp;
  // The rename fails with "no such file", which is not a name collision, so quarantine stops at
  // its first attempt and reports the source path.
  auto moved = quarantine(tmp / "absent.json");
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().kind, StoreError::Kind::Io);
  EXPECT_EQ(moved.error().path, tmp / "absent.json");
}

}  // namespace
}  // namespace store::versioned
