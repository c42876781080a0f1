/*
 * Checks which changes to a sandbox setup alter its fingerprint and which leave it alone. A dev
 * container is written into a temporary worktree and hashed, then its files are edited one at a
 * time and hashed again. Each later step compares with a hash taken earlier, so the order of the
 * edits matters.
 */
#include <gtest/gtest.h>

#include "platform/hash/sha256.h"
#include "sandbox/sandbox.h"
#include "test_support/test_support.h"

namespace sandbox {
namespace {

namespace fs = std::filesystem;

TEST(SetupFingerprint, CoversTheTableTheDevContainerAndItsDockerfile) {
  test_support::TempDir dir;
  const fs::path work = dir / "work";
  test_support::write_file(work / ".devcontainer" / "devcontainer.json", R"({"build": {"dockerfile": "Dockerfile"}})");
  test_support::write_file(work / ".devcontainer" / "Dockerfile", "FROM busybox\n");
  test_support::write_file(work / ".devcontainer" / "other.txt", "context file");
  const DockerProfile dev{.image = "", .devcontainer = ".devcontainer/devcontainer.json"};

  EXPECT_EQ(setup_fingerprint(work, std::nullopt), hash::sha256_hex("no sandbox\n"));
  const std::string first = setup_fingerprint(work, dev);
  EXPECT_EQ(first.size(), 64u);
  // Equal input must give an equal hash, or the differences checked below would prove nothing.
  EXPECT_EQ(setup_fingerprint(work, dev), first);

  // An unset dev container is fed as None and a set one as Some(...), so the two differ even when
  // the set one is blank.
  EXPECT_NE(setup_fingerprint(work, DockerProfile{.image = "a"}),
            setup_fingerprint(work, DockerProfile{.image = "a", .devcontainer = ""}));
  EXPECT_NE(setup_fingerprint(work, DockerProfile{.image = "a"}),
            setup_fingerprint(work, DockerProfile{.image = "a", .env = {"HOME"}}));
  EXPECT_NE(setup_fingerprint(work, DockerProfile{.image = "a"}),
            setup_fingerprint(work, DockerProfile{.image = "a", .network = Network::Bridge}));

  test_support::write_file(work / ".devcontainer" / "other.txt", "changed");
  EXPECT_EQ(setup_fingerprint(work, dev), first);  // the rest of the build context does not count
  // Only the Dockerfile changes here, so the new hash must come from its bytes.
  test_support::write_file(work / ".devcontainer" / "Dockerfile", "FROM busybox:latest\n");
  const std::string second = setup_fingerprint(work, dev);
  EXPECT_NE(second, first);
  // The same Dockerfile is still named; the raw bytes of the JSON file count, so an added empty
  // setting is enough.
  test_support::write_file(work / ".devcontainer" / "devcontainer.json",
                           R"({"build": {"dockerfile": "Dockerfile"}, "runArgs": []})");
  EXPECT_NE(setup_fingerprint(work, dev), second);
}

}  // namespace
}  // namespace sandbox
