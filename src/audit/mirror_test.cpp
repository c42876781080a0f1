#include "audit/mirror.h"

#include <gtest/gtest.h>

#include <map>

#include <fmt/format.h>

#include "audit/logs.h"
#include "test_support/test_support.h"

namespace audit {
namespace {

using test_support::read_text;
using test_support::TempDir;

std::string record(std::uint64_t seq) { return fmt::format(R"({{"seq":{},"action":"x"}})", seq); }

// A host whose log holds the records 1..last (or a scripted page list).
struct ScriptedHost {
  std::vector<std::optional<Page>> pages;  // handed out in order, then nothing
  std::vector<std::pair<std::uint64_t, std::uint32_t>> asked;
  size_t next = 0;

  PageReader reader() {
    return [this](std::uint64_t after, std::uint32_t max) -> std::optional<Page> {
      asked.emplace_back(after, max);
      if (next >= pages.size()) return std::nullopt;
      return pages[next++];
    };
  }
};

std::filesystem::path copy_of(const TempDir& state, std::string_view host) {
  return audit_folder(state.path()) / Log::remote(mirror_name(host)).file;
}

TEST(AuditMirror, MirrorNameIsASlugAndEightHexDigits) {
  const std::string kept = mirror_name("alice@box.lan-2");
  EXPECT_TRUE(kept.starts_with("alice@box.lan-2-")) << kept;
  EXPECT_EQ(kept.size(), 16u + 8u);
  const std::string name = mirror_name("wsl: Ubuntü");
  EXPECT_TRUE(name.starts_with("wsl__Ubunt_-")) << name;
  const std::string hex = name.substr(name.size() - 8);
  EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << name;
  // FNV-1a of the empty text is the offset basis: its low half has a leading 8.
  EXPECT_EQ(mirror_name(""), "-84222325");
  EXPECT_EQ(mirror_name("a"), "a-8601ec8c");
}

TEST(AuditMirror, CopiesPagesAndSkipsRecordsNotAboveTheLastKept) {
  test_support::ScopedUmask umask(022);
  TempDir state;
  ScriptedHost host;
  host.pages.push_back(Page{{record(1), record(2), record(2), record(1), "garbage", record(3)}, 5});
  host.pages.push_back(Page{{record(4), record(5)}, 5});
  mirror_host(state.path(), "box", host.reader());

  EXPECT_EQ(read_text(copy_of(state, "box")),
            record(1) + "\n" + record(2) + "\n" + record(3) + "\n" + record(4) + "\n" + record(5) + "\n");
  // Another machine's record of what its agents did is this user's only.
  EXPECT_EQ(test_support::mode_of(copy_of(state, "box")), 0600u);
  for (auto folder = copy_of(state, "box").parent_path(); folder != state.path(); folder = folder.parent_path()) {
    EXPECT_EQ(test_support::mode_of(folder), 0700u) << folder;
  }
  ASSERT_EQ(host.asked.size(), 2u);
  EXPECT_EQ(host.asked[0], (std::pair<std::uint64_t, std::uint32_t>{0, 500}));
  EXPECT_EQ(host.asked[1].first, 3u);

  // The next run goes on after the copy's last record; an empty page ends it.
  ScriptedHost later;
  later.pages.push_back(Page{{}, 5});
  mirror_host(state.path(), "box", later.reader());
  ASSERT_EQ(later.asked.size(), 1u);
  EXPECT_EQ(later.asked[0].first, 5u);
}

TEST(AuditMirror, AHostBehindTheCopyMovesItAsideOnceAndStartsOver) {
  TempDir state;
  test_support::write_file(copy_of(state, "box"), record(7) + "\n" + record(8) + "\n");
  ScriptedHost host;
  host.pages.push_back(Page{{}, 2});           // behind: the copy goes aside
  host.pages.push_back(Page{{record(1)}, 1});  // from the start
  mirror_host(state.path(), "box", host.reader());

  EXPECT_EQ(read_text(copy_of(state, "box")), record(1) + "\n");
  int aside = 0;
  for (const auto& name : test_support::names_in(copy_of(state, "box").parent_path())) {
    if (name.ends_with(".old")) {
      ++aside;
      EXPECT_EQ(read_text(copy_of(state, "box").parent_path() / name), record(7) + "\n" + record(8) + "\n");
    }
  }
  EXPECT_EQ(aside, 1);
  ASSERT_EQ(host.asked.size(), 2u);
  EXPECT_EQ(host.asked[1].first, 0u);
}

TEST(AuditMirror, AHostThatCannotBeAskedLeavesNoFile) {
  TempDir state;
  ScriptedHost host;
  mirror_host(state.path(), "box", host.reader());
  EXPECT_FALSE(std::filesystem::exists(audit_folder(state.path())));
}

}  // namespace
}  // namespace audit
