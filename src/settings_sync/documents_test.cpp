// Document names, their files and the content hash.
#include "settings_sync/documents.h"

#include <gtest/gtest.h>

#include "settings_sync/sync_state.h"

namespace {

namespace fs = std::filesystem;
using account::sync::path_for;

TEST(SyncDocuments, NamesMapOntoTheirFilesOnly) {
  const fs::path root = "/state";
  EXPECT_EQ(path_for(root, "agent-accounts"), root / "agent-accounts.json");
  EXPECT_EQ(path_for(root, "agent-caps"), root / "agent-caps.json");
  EXPECT_EQ(path_for(root, "agent-roles"), root / "agent-roles.json");
  EXPECT_EQ(path_for(root, "arrangement:x-1"), root / "arrangements" / "x-1.json");
  EXPECT_EQ(path_for(root, "arrangement:" + std::string(64, 'a')),
            root / "arrangements" / (std::string(64, 'a') + ".json"));
  for (const std::string& none :
       {std::string("arrangement:"), "arrangement:" + std::string(65, 'a'), std::string("arrangement:Two"),
        std::string("arrangement:a_b"), std::string("arrangement:a.b"), std::string("arrangement:../x"),
        std::string("arrangement:a/b"), std::string("agent-keys"), std::string("settings"), std::string("sync"),
        std::string("Agent-caps"), std::string("agent-caps "), std::string("arrangements:x"), std::string("")}) {
    EXPECT_EQ(path_for(root, none), std::nullopt) << none;
  }
}

TEST(SyncDocuments, ContentHashIsLowerCaseSha256) {
  EXPECT_EQ(account::sync::hash(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(account::sync::hash(R"({"claude_code":2})"),
            "1fcff42774f8f4b97b4ca51cd92a081614db0c6267efc8915441488718a7cf4c");
}

TEST(SyncState, ReadsOnlyAWholeValidState) {
  using account::sync::Agreed;
  using account::sync::SyncState;
  const std::string h(64, 'a');
  const SyncState full{42, {{"agent-caps", Agreed{h, 7}}, {"arrangement:x", Agreed{"", 9}}}};
  EXPECT_EQ(account::sync::read_state(account::sync::write_state(full)), full);
  EXPECT_EQ(account::sync::read_state(R"({"cursor":3,"other":[1]})"), (SyncState{3, {}}));
  EXPECT_EQ(account::sync::read_state(R"({"docs":{"a":{"hash":"","updated_ms":1,"x":0}}})"),
            (SyncState{0, {{"a", Agreed{"", 1}}}}));
  for (const char* bad : {"", "{", "[]", "null", R"({"cursor":-1})", R"({"cursor":1.5})", R"({"cursor":"1"})",
                          R"({"cursor":1,"docs":{"agent-caps":{"hash":"ab"}}})", R"({"docs":{"a":{"updated_ms":1}}})",
                          R"({"docs":[]})", R"({"cursor":1,"cursor":2})", R"({"cursor":1} x)"}) {
    EXPECT_EQ(account::sync::read_state(bad), SyncState{}) << bad;
  }
}

TEST(SyncState, IsWrittenPrettyInItsKeyOrder) {
  using account::sync::Agreed;
  EXPECT_EQ(account::sync::write_state({}), "{\n  \"cursor\": 0,\n  \"docs\": {}\n}");
  EXPECT_EQ(account::sync::write_state({42, {{"b", Agreed{"", 2}}, {"a", Agreed{"ff", 1}}}}),
            "{\n  \"cursor\": 42,\n  \"docs\": {\n    \"a\": {\n      \"hash\": \"ff\",\n      \"updated_ms\": 1\n"
            "    },\n    \"b\": {\n      \"hash\": \"\",\n      \"updated_ms\": 2\n    }\n  }\n}");
}

}  // namespace
