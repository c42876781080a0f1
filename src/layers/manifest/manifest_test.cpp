// The manifest's stored form: what the strict reader takes and refuses, and
// the fixed pretty form the writer gives.
#include "layers/manifest/manifest.h"

#include <gtest/gtest.h>

#include <string>

namespace layers::manifest {
namespace {

// A whole manifest around one record's members.
std::string with_record(const std::string& members) {
  // The members come without their braces and go in as they are, unchecked, so a test can leave
  // one out, repeat one or give it a wrong type. The header around them is valid, which puts the
  // cause of a refusal in the record.
  return R"({"schema_version": 1, "owner": {"workspace_id": "w", "canvas_id": "c"}, "active_layer_id": "base",)"
         R"( "layers": [{)" +
         members + "}]}";
}

// The members a record cannot do without. There is no comma at the end, so tests add to it with
// text that starts with one.
const std::string kRequired =
    R"("id": "base", "display_name": "Base", "working_directory": "/p", "backend": "base",)"
    R"( "lifecycle": "available", "creation_order": 0)";

// Two records cover both ends of the form: the base with nearly everything absent, and a failed
// layer with every optional member filled in.
TEST(LayerManifestForm, WriterGivesTheFixedPrettyForm) {
  LayerManifest manifest = LayerManifest::fresh({"w1", "c1"}, "/home/u/app");
  LayerRecord task;
  task.id = "0123456789abcdef0123456789abcdef";
  // The quotes show that the writer escapes strings, and the comparison with the parsed text shows
  // that the reader undoes it.
  task.display_name = "Fix \"login\"";
  task.source_layer_id = "base";
  task.base_commit_oid = "abc";
  task.source_branch_name = "korvale/fix-login-01234567";
  task.base_branch_name = "main";
  task.managed_branch = true;
  task.working_directory = "/s/checkouts/0123";
  task.lifecycle = LayerLifecycle::Failed;
  task.creation_order = 1;
  task.last_failure = LayerFailureRecord{LayerOperation::CreateWorktree, "fatal: no", CreationEvidence::WorktreeCreated};
  task.ports = {{"web", 41010}};
  task.env = {{"DATABASE_URL", "postgres://x"}};
  manifest.layers.push_back(task);

  // Compared byte for byte, so member order, the two-space indent and the missing newline at the
  // end are all part of the form. The base record has no base_branch_name and no env, while its
  // other absent members appear as null or as an empty list.
  const std::string expected = R"({
  "schema_version": 1,
  "owner": {
    "workspace_id": "w1",
    "canvas_id": "c1"
  },
  "active_layer_id": "base",
  "layers": [
    {
      "id": "base",
      "display_name": "Base",
      "source_layer_id": null,
      "base_commit_oid": null,
      "source_branch_name": null,
      "managed_branch": false,
      "working_directory": "/home/u/app",
      "backend": "base",
      "lifecycle": "available",
      "creation_order": 0,
      "last_failure": null,
      "legacy_canvas_migrated": false,
      "ports": []
    },
    {
      "id": "0123456789abcdef0123456789abcdef",
      "display_name": "Fix \"login\"",
      "source_layer_id": "base",
      "base_commit_oid": "abc",
      "source_branch_name": "korvale/fix-login-01234567",
      "base_branch_name": "main",
      "managed_branch": true,
      "working_directory": "/s/checkouts/0123",
      "backend": "worktree",
      "lifecycle": "failed",
      "creation_order": 1,
      "last_failure": {
        "operation": "create_worktree",
        "public_message": "fatal: no",
        "creation_evidence": "worktree_created"
      },
      "legacy_canvas_migrated": false,
      "ports": [
        {
          "name": "web",
          "port": 41010
        }
      ],
      "env": [
        [
          "DATABASE_URL",
          "postgres://x"
        ]
      ]
    }
  ]
})";
  EXPECT_EQ(write(manifest), expected);
  // The same text read back equals the manifest it came from, so nothing is lost on the way
  // through the stored form, env pairs included.
  EXPECT_EQ(parse(expected), manifest);
}

TEST(LayerManifestForm, MissingOptionalMembersReadAsTheirDefaults) {
  auto read = parse(with_record(kRequired));
  ASSERT_TRUE(read) << read.error().text();
  ASSERT_EQ(read->layers.size(), 1u);
  const LayerRecord& record = read->layers[0];
  EXPECT_FALSE(record.managed_branch);
  EXPECT_FALSE(record.legacy_canvas_migrated);
  EXPECT_TRUE(record.ports.empty());
  EXPECT_TRUE(record.env.empty());
  EXPECT_FALSE(record.last_failure);
  EXPECT_FALSE(record.source_layer_id || record.base_commit_oid || record.source_branch_name ||
               record.base_branch_name);
  // Absent members do not all come back alike: ports returns as an empty list and the optionals as
  // null, but base_branch_name and env are left out altogether.
  const std::string written = write(*read);
  EXPECT_NE(written.find(R"("ports": [])"), std::string::npos) << written;
  EXPECT_NE(written.find(R"("source_layer_id": null)"), std::string::npos);
  EXPECT_NE(written.find(R"("last_failure": null)"), std::string::npos);
  EXPECT_EQ(written.find("base_branch_name"), std::string::npos);
  EXPECT_EQ(written.find("\"env\""), std::string::npos);
}

TEST(LayerManifestForm, CreationEvidenceForms) {
  struct Case {
    std::string evidence_member;
    std::optional<CreationEvidence> read;
    std::string written;
  };
  // The first two rows differ only in what is read: a null and a missing member both mean no
  // evidence, and both are written as null. So a file without the member gains it on the next
  // write.
  const Case cases[] = {
      {R"(, "creation_evidence": null)", std::nullopt, "null"},
      {"", std::nullopt, "null"},
      {R"(, "creation_evidence": "worktree_created")", CreationEvidence::WorktreeCreated, R"("worktree_created")"},
      {R"(, "creation_evidence": "branch_created_no_worktree")", CreationEvidence::BranchCreatedNoWorktree,
       R"("branch_created_no_worktree")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.evidence_member);
    // The failure object is opened here and closed after the case's member, which brings its own
    // leading comma or is empty.
    auto read = parse(with_record(kRequired + R"(, "last_failure": {"operation": "restore", "public_message": "m")" +
                                  c.evidence_member + "}"));
    ASSERT_TRUE(read) << read.error().text();
    ASSERT_TRUE(read->layers[0].last_failure);
    EXPECT_EQ(read->layers[0].last_failure->creation_evidence, c.read);
    EXPECT_NE(write(*read).find(R"("creation_evidence": )" + c.written), std::string::npos);
  }
}

TEST(LayerManifestForm, UnknownKeysAreReadAndDropped) {
  // An unknown key at each level: extra, with nested values, in the manifest, host in the owner
  // and colour in the record. None of them stops the reading, but none is kept either, so a load
  // followed by a save removes them from the file.
  auto read = parse(R"({"schema_version": 1, "extra": {"deep": [1, 2]}, "owner": {"workspace_id": "w",)"
                    R"( "canvas_id": "c", "host": "x"}, "active_layer_id": "base", "layers": [{)" +
                    kRequired + R"(, "colour": "red"}]})");
  ASSERT_TRUE(read) << read.error().text();
  const std::string written = write(*read);
  EXPECT_EQ(written.find("extra"), std::string::npos);
  EXPECT_EQ(written.find("colour"), std::string::npos);
  EXPECT_EQ(written.find("host"), std::string::npos);
}

TEST(LayerManifestForm, RefusedDocuments) {
  struct Case {
    const char* why;
    std::string text;
  };
  // The numeric rows sit outside their types: 4294967296 is one more than 32 bits can hold, and
  // 70000 is above the 16-bit limit of 65535. A repeated key is refused even though its second
  // value is valid, so neither value wins silently. The cut at 60 characters falls inside the
  // canvas_id key, in the fixed header, so that text ends within an open string.
  const Case cases[] = {
      {"no creation order",
       with_record(R"("id": "b", "display_name": "B", "working_directory": "/p", "backend": "base",)"
                   R"( "lifecycle": "available")")},
      {"unknown lifecycle", with_record(R"("id": "b", "display_name": "B", "working_directory": "/p",)"
                                        R"( "backend": "base", "lifecycle": "paused", "creation_order": 0)")},
      {"unknown backend", with_record(R"("id": "b", "display_name": "B", "working_directory": "/p",)"
                                      R"( "backend": "Base", "lifecycle": "available", "creation_order": 0)")},
      {"negative creation order", with_record(R"("id": "b", "display_name": "B", "working_directory": "/p",)"
                                              R"( "backend": "base", "lifecycle": "available", "creation_order": -1)")},
      {"creation order past 32 bits",
       with_record(R"("id": "b", "display_name": "B", "working_directory": "/p", "backend": "base",)"
                   R"( "lifecycle": "available", "creation_order": 4294967296)")},
      {"port past 16 bits", with_record(kRequired + R"(, "ports": [{"name": "web", "port": 70000}])")},
      {"port without a name", with_record(kRequired + R"(, "ports": [{"port": 4000}])")},
      {"flag of the wrong type", with_record(kRequired + R"(, "managed_branch": "yes")")},
      {"env pair of three", with_record(kRequired + R"(, "env": [["A", "1", "2"]])")},
      {"env pair as an object", with_record(kRequired + R"(, "env": [{"A": "1"}])")},
      {"unknown failure operation",
       with_record(kRequired + R"(, "last_failure": {"operation": "explode", "public_message": "m"})")},
      {"failure without a message", with_record(kRequired + R"(, "last_failure": {"operation": "archive"})")},
      {"key given twice", with_record(kRequired + R"(, "id": "again")")},
      {"no id", with_record(R"("display_name": "B", "working_directory": "/p", "backend": "base",)"
                            R"( "lifecycle": "available", "creation_order": 0)")},
      {"no owner", R"({"schema_version": 1, "active_layer_id": "base", "layers": []})"},
      {"no layers", R"({"schema_version": 1, "owner": {"workspace_id": "w", "canvas_id": "c"},)"
                    R"( "active_layer_id": "base"})"},
      {"text after the object", with_record(kRequired) + " x"},
      {"byte-order mark", "\xEF\xBB\xBF" + with_record(kRequired)},
      {"not an object", "[]"},
      {"empty", ""},
      {"cut short", with_record(kRequired).substr(0, 60)},
  };
  for (const Case& c : cases) {
    // The reason is printed on failure, since the text alone rarely shows which rule was meant to
    // refuse it.
    EXPECT_FALSE(parse(c.text)) << c.why;
  }
  // White space around the value is fine.
  EXPECT_TRUE(parse("\n\t " + with_record(kRequired) + "\n\n"));
}

// Ids are not checked for being unique when records are added, so the lookup has to settle which
// of two wins: the one added first.
TEST(LayerManifestLookup, FirstRecordOfAnIdAndAnActiveIdNamingNone) {
  LayerManifest manifest = LayerManifest::fresh({"w", "c"}, "/p");
  LayerRecord one;
  one.id = "dup";
  one.display_name = "first";
  // A copy that keeps the id dup, so only the display name tells which record a lookup found.
  LayerRecord two = one;
  two.display_name = "second";
  manifest.layers.push_back(one);
  manifest.layers.push_back(two);
  ASSERT_NE(manifest.layer("dup"), nullptr);
  EXPECT_EQ(manifest.layer("dup")->display_name, "first");
  EXPECT_EQ(manifest.layer("nope"), nullptr);
  // An active id without a record gives null and does not fall back to the base, so code that
  // shows the active layer has to handle that case.
  manifest.active_layer_id = "gone";
  EXPECT_EQ(manifest.active(), nullptr);
  // The active lookup goes through the same scan, so it too settles on the first of the two
  // records.
  manifest.active_layer_id = "dup";
  EXPECT_EQ(manifest.active()->display_name, "first");
}

}  // namespace
}  // namespace layers::manifest
