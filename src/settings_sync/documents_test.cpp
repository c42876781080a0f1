// Document names, their files and the content hash.
#include "settings_sync/documents.h"

#include <gtest/gtest.h>


namespace {

namespace fs = std::filesystem;
using settings_sync::path_for;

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
  EXPECT_EQ(settings_sync::hash(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(settings_sync::hash(R"({"claude_code":2})"),
            "1fcff42774f8f4b97b4ca51cd92a081614db0c6267efc8915441488718a7cf4c");
}

TEST(SyncDocuments, DeletionsAndNotesSpeakOfADocumentWithAFile) {
  using settings_sync::spoken_of;
  EXPECT_EQ(spoken_of("deleted:arrangement:x-1", settings_sync::kDeletedPrefix), "arrangement:x-1");
  EXPECT_EQ(spoken_of("replaced:agent-roles", settings_sync::kReplacedPrefix), "agent-roles");
  for (const char* none : {"deleted:", "deleted:agent-keys", "deleted:arrangement:X", "replaced:deleted:agent-caps",
                           "agent-caps", "deleted:replaced:agent-caps"}) {
    EXPECT_EQ(spoken_of(none, settings_sync::kDeletedPrefix), std::nullopt) << none;
  }
  EXPECT_EQ(spoken_of("deleted:agent-caps", settings_sync::kReplacedPrefix), std::nullopt);
}

}  // namespace
