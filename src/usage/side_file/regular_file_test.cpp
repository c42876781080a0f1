#include "usage/side_file/regular_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "test_support/test_support.h"

namespace usage {
namespace {

namespace fs = std::filesystem;

// What may lie where a transcript was listed: only a regular file opens,
// and nothing waits (a FIFO without a writer would block a plain open).
TEST(OpenRegular, OpensOnlyARegularFileAndNeverWaits) {
  test_support::TempDir dir;
  test_support::write_file(dir / "t.jsonl", "{}\n");
  ASSERT_EQ(::mkfifo((dir / "fifo.jsonl").c_str(), 0600), 0);
  fs::create_symlink(dir / "t.jsonl", dir / "link.jsonl");
  fs::create_directories(dir / "folder.jsonl");
  struct Case {
    const char* name;
    Links links;
    bool opens;
  };
  const Case cases[] = {
      {"t.jsonl", Links::Refuse, true},      {"fifo.jsonl", Links::Refuse, false},
      {"fifo.jsonl", Links::Follow, false},  {"link.jsonl", Links::Refuse, false},
      {"link.jsonl", Links::Follow, true},   {"folder.jsonl", Links::Follow, false},
      {"missing.jsonl", Links::Follow, false}, {"/dev/zero", Links::Follow, false},
  };
  for (const Case& c : cases) {
    const fs::path path = c.name[0] == '/' ? fs::path(c.name) : dir / c.name;
    auto file = open_regular(path, c.links);
    EXPECT_EQ(file.has_value(), c.opens) << c.name;
    if (file) {
      EXPECT_TRUE(S_ISREG(file->st.st_mode)) << c.name;
      EXPECT_EQ(file->st.st_size, 3) << c.name;
    }
  }
}

}  // namespace
}  // namespace usage
