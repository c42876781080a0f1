/*
 * Checks how remembered machines are named, pruned, written and read back, using a fixed time and
 * temporary folders. The file tests put text or encoded bytes under the expected name and load
 * them, so encode, decode and keep are exercised together. They also look at what is left in the
 * folder, since a text that does not decode must survive under another name.
 */
#include "korvale-desktop/crew/census/remembered.h"

#include <gtest/gtest.h>

#include "korvale-desktop/crew/census/load.h"
#include "test_support/test_support.h"

namespace korvale_desktop::crew::census {
namespace {

using test_support::TempDir;

// A fixed present makes the age limits exact to the millisecond.
constexpr std::uint64_t kNow = 1'700'000'000'000;

// Builds a set with host_epoch 9 and needs_user false; tests that do not care about agents get a
// single one.
HostSet host(Target target, std::uint64_t seen_at, std::vector<Agent> agents = {{"w:c:1", "codex"}}) {
  return HostSet{.target = std::move(target), .seen_at = seen_at, .host_epoch = 9, .agents = std::move(agents)};
}

TEST(RememberedMachines, UserPortAndCaseMakeNoDifference) {
  struct Case {
    Target target;
    std::string machine;
    std::string label;
  };
  // In the third case the text after the last "@" is "Box.Example:2200"; without its port and
  // lower-cased it is "box.example", while the label keeps the text as given.
  const Case cases[] = {
      {target::Ssh{"box", 22}, "box", "box"},
      {target::Ssh{"Dev@BOX", 2222}, "box", "Dev@BOX"},
      {target::Ssh{"a@b@Box.Example:2200", 22}, "box.example", "a@b@Box.Example:2200"},
      {target::Wsl{"Ubuntu-22.04"}, "wsl:ubuntu-22.04", "WSL Ubuntu-22.04"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.target.machine(), c.machine) << c.label;
    EXPECT_EQ(c.target.label(), c.label);
  }
  EXPECT_EQ(machine("Dev@BOX:2222"), "box");
  // What follows this colon is not a port number, so it stays and only the case changes.
  EXPECT_EQ(machine("wsl:Ubuntu"), "wsl:ubuntu");
}

TEST(RememberedMachines, KeepDropsTheStaleAndTheUnused) {
  HostMap hosts{{"ssh:a:22", host(target::Ssh{"a", 22}, kNow - kMaxAgeMs)},           // exactly a day: kept
                {"ssh:b:22", host(target::Ssh{"b", 22}, kNow - kMaxAgeMs - 1)},       // a day and 1 ms: gone
                {"ssh:c:22", host(target::Ssh{"C", 22}, kNow + 60'000)},              // in the future: age 0
                {"ssh:d:22", host(target::Ssh{"d", 22}, kNow)},                       // no canvas uses it
                {"wsl:Ubuntu", host(target::Wsl{"Ubuntu"}, kNow)}};
  // The third host is stored as "C" and matches "c" because target.machine() lower-cases it. The
  // fourth is fresh and goes only because "d" is not listed.
  keep(hosts, kNow, {"a", "b", "c", "wsl:ubuntu"});
  std::vector<std::string> kept;
  for (const auto& [key, set] : hosts) kept.push_back(key);
  EXPECT_EQ(kept, (std::vector<std::string>{"ssh:a:22", "ssh:c:22", "wsl:Ubuntu"}));
  // With no machine in use even fresh hosts are forgotten.
  keep(hosts, kNow, {});
  EXPECT_TRUE(hosts.empty());
}

TEST(RememberedFile, WrittenCompactAndReadBack) {
  TempDir dir;
  HostMap hosts{{"ssh:Dev@box:22", host(target::Ssh{"Dev@box", 22}, kNow, {{"w:c:1", "codex", "Fixer", "Main"}})},
                {"wsl:Ubuntu", host(target::Wsl{"Ubuntu"}, kNow, {{"w:c:2", "claude_code"}})}};
  hosts["wsl:Ubuntu"].needs_user = true;
  const std::string bytes = encode(hosts);
  // The exact text pins the field order and the compact form. An absent title or canvas is left
  // out, whereas needs_user is written even when false.
  EXPECT_EQ(bytes,
            R"({"schema":1,"hosts":{"ssh:Dev@box:22":{"target":{"ssh":{"host":"Dev@box","port":22}},)"
            R"("seen_at":1700000000000,"host_epoch":9,"needs_user":false,"agents":[{"peer":"w:c:1","agent":"codex",)"
            R"("title":"Fixer","canvas":"Main"}]},"wsl:Ubuntu":{"target":{"wsl":"Ubuntu"},"seen_at":1700000000000,)"
            R"("host_epoch":9,"needs_user":true,"agents":[{"peer":"w:c:2","agent":"claude_code"}]}}})");
  test_support::write_file(dir / kFileName, bytes);
  // The in-use names are the machine names "box" and "wsl:ubuntu", not the hub keys. Equality also
  // covers needs_user and the absent titles.
  EXPECT_EQ(read(dir.path(), kNow, {"box", "wsl:ubuntu"}), hosts);
  // Read again later, only what is still in use and fresh stays.
  EXPECT_EQ(read(dir.path(), kNow, {"box"}).size(), 1u);
  // One millisecond past the day, both hosts are too old although both are in use.
  EXPECT_TRUE(read(dir.path(), kNow + kMaxAgeMs + 1, {"box", "wsl:ubuntu"}).empty());
}

TEST(RememberedFile, WhatDoesNotReadLeavesNothingRemembered) {
  // A valid set shared by the cases. Its host_epoch of 3 tells it apart from the earlier duplicate
  // below, which has 1.
  const std::string set = R"({"target":{"ssh":{"host":"box","port":22}},"seen_at":1700000000000,"host_epoch":3,"agents":[]})";
  struct Case {
    std::string text;
    size_t hosts;  // remembered after reading
  };
  // The cases with 0 hosts cover another schema, a repeated field, missing fields, targets of the
  // wrong form or kind, and texts that are no JSON at all.
  const Case cases[] = {
      {R"({"schema":1,"hosts":{"ssh:box:22":)" + set + "}}", 1},
      // needs_user may be left out; unknown fields are skipped
      {R"({"hosts":{"ssh:box:22":)" + set + R"(},"schema":1,"later":true})", 1},
      // of one key given twice, the later counts
      {R"({"schema":1,"hosts":{"ssh:box:22":{"target":{"wsl":"x"},"seen_at":1,"host_epoch":1,"agents":[]},)"
       R"("ssh:box:22":)" + set + "}}",
       1},
      {R"({"schema":2,"hosts":{"ssh:box:22":)" + set + "}}", 0},
      {R"({"schema":1,"schema":1,"hosts":{}})", 0},
      {R"({"schema":1})", 0},
      {R"({"schema":1,"hosts":{"ssh:box:22":{"target":{"ssh":{"host":"box","port":22}},"seen_at":1700000000000,)"
       R"("host_epoch":3}}})",
       0},
      {R"({"schema":1,"hosts":{"ssh:box:22":{"target":"ssh","seen_at":1700000000000,"host_epoch":3,"agents":[]}}})",
       0},
      {R"({"schema":1,"hosts":{"ssh:box:22":{"target":"wsl","seen_at":1700000000000,"host_epoch":3,"agents":[]}}})",
       0},
      {R"({"schema":1,"hosts":{"ssh:box:22":{"target":{"tcp":"box"},"seen_at":1700000000000,"host_epoch":3,"agents":[]}}})",
       0},
      {"not json", 0},
      {"", 0},
  };
  for (const auto& c : cases) {
    TempDir dir;
    test_support::write_file(dir / kFileName, c.text);
    // Uses load rather than read, because only load reports whether the file had to stay where it
    // was.
    const Loaded loaded = load(dir.path(), kNow, {"box"});
    EXPECT_FALSE(loaded.kept_in_place);
    const HostMap& hosts = loaded.hosts;
    EXPECT_EQ(hosts.size(), c.hosts) << c.text;
    if (!hosts.empty()) {
      EXPECT_EQ(hosts.begin()->second.host_epoch, 3u) << c.text;
      EXPECT_FALSE(hosts.begin()->second.needs_user);
      // A file that decodes stays under its name, byte for byte; loading does not write back.
      EXPECT_EQ(test_support::read_text(dir / kFileName), c.text);
      continue;
    }
    // What did not read is kept aside, never left for the next write to
    // replace with an empty list.
    const auto names = test_support::names_in(dir.path());
    // Exactly one name means the text was moved, not copied, so the original path is free for the
    // next write.
    ASSERT_EQ(names.size(), 1u) << c.text;
    EXPECT_TRUE(names[0].starts_with("remote-agents.json.unreadable-")) << names[0];
    EXPECT_EQ(test_support::read_text(dir / names[0]), c.text);
  }
  // A missing file gives an empty result, and reading creates nothing in the folder.
  TempDir empty;
  EXPECT_TRUE(read(empty.path(), kNow, {"box"}).empty());
  EXPECT_TRUE(test_support::names_in(empty.path()).empty());
}

TEST(RememberedFile, AFileThatCannotBeReadStaysAndIsNotToBeWrittenOver) {
  TempDir dir;
  // A folder under the file's name makes the read itself fail, which is a different path from text
  // that does not decode: nothing is moved aside.
  std::filesystem::create_directory(dir / kFileName);
  const Loaded loaded = load(dir.path(), kNow, {"box"});
  EXPECT_TRUE(loaded.kept_in_place);
  EXPECT_TRUE(loaded.hosts.empty());
  EXPECT_TRUE(std::filesystem::is_directory(dir / kFileName));
}

TEST(RememberedFile, KeptSmall) {
  // 300 agents: the first 256 are written.
  std::vector<Agent> many;
  // The numbered peers show which end is cut: with 256 kept, the last one left is number 255.
  for (int i = 0; i < 300; ++i) many.push_back({"w:c:" + std::to_string(i), "codex"});
  auto read_back = [](const std::string& bytes) {
    TempDir dir;
    test_support::write_file(dir / kFileName, bytes);
    // All four machines are in use and the sets are at most 9 ms old, so whatever is missing
    // afterwards was dropped by encode, not by keep.
    return read(dir.path(), kNow, {"a", "b", "c", "d"});
  };
  const HostMap one = read_back(encode({{"ssh:a:22", host(target::Ssh{"a", 22}, kNow, many)}}));
  ASSERT_EQ(one.size(), 1u);
  ASSERT_EQ(one.begin()->second.agents.size(), kMaxAgents);
  EXPECT_EQ(one.begin()->second.agents.back().peer, "w:c:255");

  // Too big for 64 KiB: the machines seen longest ago go first, the first
  // key of two seen at the same time.
  std::vector<Agent> wordy;
  for (int i = 0; i < 100; ++i) wordy.push_back({"w:c:" + std::to_string(i), "codex", std::string(150, 't')});
  // Each agent takes about 195 bytes, so a host takes about 19,500. Four hosts come to some 78,000
  // bytes, over the limit of 65,536, and three to some 59,000, which fit. One drop is therefore
  // enough, and it falls on "b", which ties with "c" at 9 ms ago and has the lower key.
  const std::string bytes = encode({{"ssh:a:22", host(target::Ssh{"a", 22}, kNow - 5, wordy)},
                                    {"ssh:b:22", host(target::Ssh{"b", 22}, kNow - 9, wordy)},
                                    {"ssh:c:22", host(target::Ssh{"c", 22}, kNow - 9, wordy)},
                                    {"ssh:d:22", host(target::Ssh{"d", 22}, kNow, wordy)}});
  EXPECT_LE(bytes.size(), kMaxFileBytes);
  const HostMap kept = read_back(bytes);
  std::vector<std::string> keys;
  for (const auto& [key, set] : kept) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"ssh:a:22", "ssh:c:22", "ssh:d:22"}));

  // Nothing fits: an empty set of machines.
  std::vector<Agent> huge{{"w:c:1", "codex", std::string(70'000, 't')}};
  EXPECT_EQ(encode({{"ssh:a:22", host(target::Ssh{"a", 22}, kNow, huge)}}), R"({"schema":1,"hosts":{}})");
}

}  // namespace
}  // namespace korvale_desktop::crew::census
