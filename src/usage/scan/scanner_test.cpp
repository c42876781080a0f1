#include "usage/scan/scanner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <zstd.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "test_support/test_support.h"

namespace usage::scan {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::write_file;

// One Claude Code assistant line in the agent's transcript format.
std::string assistant(const std::string& message_id, const std::string& session = "s1") {
  return fmt::format(R"({{"type":"assistant","sessionId":"{}","requestId":"req-{}","uuid":"u-{}",)"
                     R"("timestamp":"2025-06-01T12:00:00.000Z","message":{{"id":"{}","model":"claude-x",)"
                     R"("usage":{{"input_tokens":10,"output_tokens":5}}}}}})",
                     session, message_id, message_id, message_id);
}

void append(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << bytes;
}

// The call keys of the samples, in order.
std::vector<std::string> keys(const std::vector<Record>& records) {
  std::vector<std::string> out;
  for (const Record& r : records) {
    if (const auto* s = r.get<UsageSample>()) out.push_back(s->detail.key);
  }
  return out;
}

std::string key(const std::string& message_id) { return fmt::format("cc:{}:req-{}", message_id, message_id); }

// Zstandard frames, one per piece, one after another.
std::string frames(const std::vector<std::string>& pieces) {
  std::string out;
  for (const std::string& piece : pieces) {
    std::string frame(ZSTD_compressBound(piece.size()), '\0');
    size_t n = ZSTD_compress(frame.data(), frame.size(), piece.data(), piece.size(), 1);
    EXPECT_FALSE(ZSTD_isError(n));
    frame.resize(n);
    out += frame;
  }
  return out;
}

void set_mtime(const fs::path& path, int64_t secs) {
  struct timespec times[2] = {{secs, 0}, {secs, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

struct ClaudeHome {
  TempDir home;
  fs::path projects = home / "projects";
  Scanner scanner{{Root{Agent::ClaudeCode, projects, std::nullopt}}};
  ClaudeHome() { fs::create_directories(projects); }
};

// A file of several megabytes is read in pieces: lines that cross a
// piece's end, a line longer than a piece and broken UTF-8 in a later
// piece all come through as from one read, and the unfinished last line
// waits for its line feed.
TEST(Scanner, ReadsLinesAcrossPiecesAsOneRead) {
  ClaudeHome h;
  fs::path file = h.projects / "p" / "s1.jsonl";
  const std::string filler = R"({"type":"user","message":{"content":")" + std::string(2999, 'x') + "\"}}\n";
  const std::string long_line = R"({"type":"user","message":{"content":")" + std::string(1'600'000, 'y') + "\"}}\n";
  std::string bytes;
  std::vector<std::string> expected;
  for (int i = 0; bytes.size() < 3'500'000; ++i) {
    const std::string id = fmt::format("m{}", i);
    bytes += assistant(id) + "\n";
    expected.push_back(key(id));
    bytes += i == 300 ? long_line : filler;
    if (i == 600) bytes += "\xff\xfe broken\n";
  }
  write_file(file, bytes + assistant("late"));
  EXPECT_EQ(keys(h.scanner.scan()), expected);
  EXPECT_EQ(h.scanner.files.at(file).offset, bytes.size());
  append(file, "\n");
  EXPECT_EQ(keys(h.scanner.scan()), (std::vector{key("late")}));
}

TEST(Scanner, ReadsOnlyWhatWasAppended) {
  ClaudeHome h;
  fs::path file = h.projects / "p" / "s1.jsonl";
  write_file(file, assistant("m1") + "\n" + assistant("m2") + "\n");
  EXPECT_EQ(keys(h.scanner.scan()), (std::vector{key("m1"), key("m2")}));
  EXPECT_TRUE(h.scanner.scan().empty());
  append(file, assistant("m3") + "\r\n\n   \n");
  EXPECT_EQ(keys(h.scanner.scan()), std::vector{key("m3")});
  EXPECT_TRUE(h.scanner.scan().empty());
  EXPECT_EQ(h.scanner.bytes_read, fs::file_size(file));
}

// Between passes a waiting caller asks whether a file an agent is writing
// grew: only a file read lately counts, and a pass settles the question.
TEST(Scanner, AHotFileThatGrewSinceItWasReadIsChanged) {
  ClaudeHome h;
  const fs::path hot = h.projects / "p" / "s1.jsonl";
  const fs::path cold = h.projects / "p" / "s0.jsonl";
  write_file(hot, assistant("m1") + "\n");
  write_file(cold, assistant("m0") + "\n");
  const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(2);
  fs::last_write_time(cold, long_ago);
  h.scanner.scan();
  const auto now = std::chrono::system_clock::now();
  EXPECT_FALSE(h.scanner.changed_since(now));

  append(cold, assistant("m9") + "\n");
  fs::last_write_time(cold, long_ago);  // grown, but not written lately
  EXPECT_FALSE(h.scanner.changed_since(now));
  append(hot, assistant("m2") + "\n");
  EXPECT_TRUE(h.scanner.changed_since(now));
  h.scanner.scan();
  EXPECT_FALSE(h.scanner.changed_since(now));
  // Hot only as long as it was written lately.
  append(hot, assistant("m3") + "\n");
  EXPECT_FALSE(h.scanner.changed_since(now + kHotFor + std::chrono::minutes(1)));
}

// A transcript made since the last pass, in a project folder nobody wrote
// to for days, or in a root that did not exist then, changes what the
// scanner looked at; a file made deep in a folder cold for days does not.
TEST(Scanner, ANewTranscriptInAWatchedFolderIsAChange) {
  ClaudeHome h;
  const fs::path old_project = h.projects / "old";
  const fs::path deep = old_project / "s9" / "subagents";
  fs::create_directories(deep);
  const auto days_ago = fs::file_time_type::clock::now() - std::chrono::hours(72);
  for (const fs::path& folder : {deep, deep.parent_path(), old_project}) fs::last_write_time(folder, days_ago);
  const fs::path missing = h.home / "later" / "projects";
  ASSERT_TRUE(h.scanner.add_root(Root{Agent::ClaudeCode, missing, std::nullopt}));
  EXPECT_FALSE(h.scanner.add_root(Root{Agent::ClaudeCode, missing / "", "other"})) << "the same folder twice";
  h.scanner.scan();
  const auto now = std::chrono::system_clock::now();
  EXPECT_FALSE(h.scanner.changed_since(now));

  write_file(deep / "agent-1.jsonl", assistant("m1") + "\n");
  EXPECT_FALSE(h.scanner.changed_since(now)) << "three levels down, in a folder cold for days";
  write_file(old_project / "s2.jsonl", assistant("m2") + "\n");
  EXPECT_TRUE(h.scanner.changed_since(now));
  h.scanner.scan();
  EXPECT_FALSE(h.scanner.changed_since(now));
  write_file(missing / "p" / "s3.jsonl", assistant("m3") + "\n");
  EXPECT_TRUE(h.scanner.changed_since(now)) << "a root that appeared";
}

TEST(Scanner, APartialLastLineWaitsForItsLineFeedThenCountsOnce) {
  ClaudeHome h;
  fs::path file = h.projects / "p" / "s1.jsonl";
  std::string line = assistant("m2");
  write_file(file, assistant("m1") + "\n" + line.substr(0, 40));
  EXPECT_EQ(keys(h.scanner.scan()), std::vector{key("m1")});
  EXPECT_TRUE(h.scanner.scan().empty());
  append(file, line.substr(40));
  EXPECT_TRUE(h.scanner.scan().empty());
  append(file, "\n");
  EXPECT_EQ(keys(h.scanner.scan()), std::vector{key("m2")});
  EXPECT_TRUE(h.scanner.scan().empty());
}

TEST(Scanner, ATruncatedOrRotatedFileIsReadFromTheStart) {
  struct Case {
    const char* name;
    bool rotate;  // a new file under the same name, else the same file cut short
  };
  for (const Case& c : {Case{"truncated", false}, Case{"rotated", true}}) {
    SCOPED_TRACE(c.name);
    ClaudeHome h;
    fs::path file = h.projects / "p" / "s1.jsonl";
    write_file(file, assistant("m1") + "\n" + assistant("m2") + "\n");
    ASSERT_EQ(keys(h.scanner.scan()).size(), 2u);
    if (c.rotate) {
      fs::rename(file, h.projects / "old.txt");
      write_file(file, assistant("m3") + "\n");
    } else {
      fs::resize_file(file, 0);
      append(file, assistant("m3") + "\n");
    }
    EXPECT_EQ(keys(h.scanner.scan()), std::vector{key("m3")});
    EXPECT_TRUE(h.scanner.scan().empty());
  }
}

TEST(Scanner, InvalidUtf8BecomesTheReplacementCharacter) {
  ClaudeHome h;
  write_file(h.projects / "s.jsonl", assistant("m1", "ses\xff\xfe-1") + "\n");
  std::vector<Record> records = h.scanner.scan();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].get<UsageSample>()->session, "ses\xEF\xBF\xBD\xEF\xBF\xBD-1");
}

TEST(Scanner, ListsTranscriptsEightLevelsDownInComponentOrder) {
  ClaudeHome h;
  fs::path deep = h.projects;
  for (int level = 1; level <= 9; ++level) {
    deep /= fmt::format("d{}", level);
    write_file(deep / "t.jsonl", assistant(fmt::format("level{}", level)) + "\n");
  }
  // Names that are not transcripts, and a link to one.
  for (const char* name : {"x.json", "x.jsonl.gz", "x.zst", "x.JSONL", "x.jsonl.ZST"}) {
    write_file(h.projects / name, assistant(name) + "\n");
  }
  fs::create_symlink(h.projects / "d1" / "t.jsonl", h.projects / "link.jsonl");
  // "a/b" sorts before "a-b" component by component, after it byte by byte.
  write_file(h.projects / "a-b.jsonl", assistant("dash") + "\n");
  write_file(h.projects / "a" / "b.jsonl", assistant("slash") + "\n");

  // "d1/d2/..." sorts before "d1/t.jsonl": the deepest found file comes first.
  std::vector<std::string> want = {key("slash"), key("dash")};
  for (int level = 8; level >= 1; --level) want.push_back(key(fmt::format("level{}", level)));
  EXPECT_EQ(keys(h.scanner.scan()), want);
}

TEST(Scanner, ASubagentTranscriptIsChargedToItsParentSession) {
  TempDir home;
  Scanner scanner({Root{Agent::ClaudeCode, home.path(), "work"}});
  write_file(home / "proj" / "parent-1" / "subagents" / "agent-a.jsonl",
             assistant("m1", "sub-9") + "\n" + assistant("m2", "parent-1") + "\n");
  std::vector<Record> records = scanner.scan();
  ASSERT_EQ(records.size(), 2u);
  const UsageSample& sub = *records[0].get<UsageSample>();
  EXPECT_EQ(sub.session, "parent-1");
  EXPECT_EQ(sub.detail.source_session, "sub-9");
  EXPECT_EQ(sub.account, "work");
  const UsageSample& same = *records[1].get<UsageSample>();
  EXPECT_EQ(same.session, "parent-1");
  EXPECT_EQ(same.detail.source_session, std::nullopt);
}

TEST(Scanner, UnderALowerBoundAnOldPlainFileGivesOnlyWhatIsAppendedLater) {
  ClaudeHome h;
  fs::path old_file = h.projects / "old.jsonl";
  fs::path new_file = h.projects / "new.jsonl";
  write_file(old_file, assistant("old1") + "\n");
  write_file(new_file, assistant("new1") + "\n");
  const int64_t bound = 1'750'000'000;
  set_mtime(old_file, bound - 100);
  set_mtime(new_file, bound + 100);
  h.scanner.cutoff(std::chrono::system_clock::time_point(std::chrono::seconds(bound)));
  EXPECT_EQ(keys(h.scanner.scan()), std::vector{key("new1")});
  append(old_file, assistant("old2") + "\n");
  EXPECT_EQ(keys(h.scanner.scan()), std::vector{key("old2")});
}

TEST(Scanner, UnderALowerBoundACompressedFileDropsOlderRecordsAndAPlainOneKeepsThem) {
  ClaudeHome h;
  // The lines are timed 2025-06-01T12:00:00Z; the bound is a second later,
  // the files were written after it.
  const int64_t line_secs = 1'748'779'200;
  h.scanner.cutoff(std::chrono::system_clock::time_point(std::chrono::seconds(line_secs + 1)));
  write_file(h.projects / "a.jsonl.zst", frames({assistant("zipped") + "\n"}));
  write_file(h.projects / "b.jsonl", assistant("plain") + "\n");
  set_mtime(h.projects / "a.jsonl.zst", line_secs + 100);
  set_mtime(h.projects / "b.jsonl", line_secs + 100);
  EXPECT_EQ(keys(h.scanner.scan()), std::vector{key("plain")});
  EXPECT_EQ(h.scanner.files.at(h.projects / "a.jsonl.zst").since_ms, (line_secs + 1) * 1000);
  EXPECT_EQ(h.scanner.files.at(h.projects / "b.jsonl").since_ms, std::nullopt);
}

TEST(Scanner, CompressedFramesAreReadUpToTheFirstFault) {
  const std::string l1 = assistant("m1") + "\n";
  const std::string l2 = assistant("m2") + "\n";
  const std::string l3 = assistant("m3");
  const std::string whole = frames({l1, l2});
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> want;
  };
  std::vector<Case> cases = {
      {"two frames, last line without a line feed", frames({l1, l2 + l3}), {key("m1"), key("m2"), key("m3")}},
      {"corrupt last frame", frames({l1, l2}) + "\x28\xb5\x2f\xfd\xff\xff\xff\xff garbage", {key("m1"), key("m2")}},
      {"not a frame after the first", frames({l1}) + "plain text\n" + l2, {key("m1")}},
      {"last frame cut short", frames({l1, l2, l3 + "\n"}).substr(0, whole.size() + 20), {key("m1"), key("m2")}},
      {"a broken frame holds back its unfinished line", frames({l1 + l3}) + "garbage", {key("m1")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClaudeHome h;
    write_file(h.projects / "s.jsonl.zst", c.bytes);
    EXPECT_EQ(keys(h.scanner.scan()), c.want);
    EXPECT_TRUE(h.scanner.scan().empty());  // unchanged: not decoded again
  }
}

TEST(Scanner, AGrowingCompressedFileGivesOnlyItsNewLines) {
  ClaudeHome h;
  fs::path file = h.projects / "s.jsonl.zst";
  write_file(file, frames({assistant("m1") + "\n"}));
  EXPECT_EQ(keys(h.scanner.scan()), std::vector{key("m1")});
  append(file, frames({assistant("m2") + "\n"}));
  // Decoded a moment ago: not again within the retry time.
  EXPECT_TRUE(h.scanner.scan().empty());
  h.scanner.retry = std::chrono::seconds(0);
  EXPECT_EQ(keys(h.scanner.scan()), std::vector{key("m2")});
  // Replaced by a file that decodes to less: read again from the start.
  write_file(file, frames({assistant("m3") + "\n"}));
  EXPECT_EQ(keys(h.scanner.scan()), std::vector{key("m3")});
}

TEST(Scanner, TwoBigCompressedFilesShareTheBudgetOverScans) {
  // Each decodes to more than one scan's budget: a line at each end, blank
  // lines between.
  const std::string blank(1023, ' ');
  auto big = [&](const std::string& name) {
    std::string text = assistant(name + "-first") + "\n";
    while (text.size() < kScanBudget + (2u << 20)) text += blank + "\n";
    text += assistant(name + "-last") + "\n";
    return frames({text});
  };
  ClaudeHome h;
  write_file(h.projects / "a.jsonl.zst", big("a"));
  write_file(h.projects / "b.jsonl.zst", big("b"));
  EXPECT_EQ(keys(h.scanner.scan()), std::vector{key("a-first")});
  EXPECT_EQ(h.scanner.budget, 0u);
  EXPECT_EQ(keys(h.scanner.scan()), (std::vector{key("a-last"), key("b-first")}));
  EXPECT_EQ(keys(h.scanner.scan()), std::vector{key("b-last")});
  EXPECT_TRUE(h.scanner.scan().empty());
}

TEST(Scanner, ALineLongerThanTheBudgetIsConsumedInPiecesAndReadingGoesOn) {
  ClaudeHome h;
  fs::path file = h.projects / "s.jsonl";
  write_file(file, std::string(kScanBudget + 100, 'x') + "\n" + assistant("m1") + "\n");
  EXPECT_TRUE(h.scanner.scan().empty());
  EXPECT_EQ(h.scanner.files.at(file).offset, kScanBudget);
  EXPECT_EQ(keys(h.scanner.scan()), std::vector{key("m1")});
}

TEST(Scanner, EachAgentsLinesGoToItsParserAndACallCountsOncePerRoot) {
  TempDir home;
  const std::string codex_log =
      R"({"timestamp":"2025-06-01T12:00:00Z","type":"session_meta","payload":{"id":"t1","cwd":"/w/app","cli_version":"0.21.0"}})"
      "\n"
      R"({"timestamp":"2025-06-01T12:00:01Z","type":"token_usage_record","payload":{"response_id":"r1","usage":{"input_tokens":10,"output_tokens":5}}})"
      "\n";
  const std::string gemini_reply =
      R"({"id":"m1","timestamp":"2025-06-01T12:34:56.789Z","type":"gemini","content":"hi","model":"gemini-2.5-pro",)"
      R"("tokens":{"input":100,"cached":30,"tool":5,"output":20,"thoughts":7,"total":162}})"
      "\n";
  const std::string copilot_usage =
      R"({"type":"session.usage_record","id":"ev-u1","timestamp":"2025-06-01T12:34:56.789Z","data":{"usage":)"
      R"({"accounting":{"usageId":"u1"},"model":"claude-sonnet-4","inputTokens":100,"outputTokens":7}}})"
      "\n";
  // The same call in two files of one root: one sample.
  write_file(home / "codex" / "2025" / "a.jsonl", codex_log);
  write_file(home / "codex" / "2025" / "b.jsonl", codex_log);
  write_file(home / "gemini" / "h1" / "chats" / "session-abc.jsonl", gemini_reply + gemini_reply);
  write_file(home / "gemini" / "h1" / ".project_root", "/w/gem\n");
  write_file(home / "copilot" / "sess-7" / "events.jsonl", copilot_usage + copilot_usage);
  Scanner scanner({Root{Agent::Codex, home / "codex", "cx-acct"}, Root{Agent::GeminiCli, home / "gemini", std::nullopt},
                   Root{Agent::CopilotCli, home / "copilot", std::nullopt}});
  std::vector<Record> records = scanner.scan();
  std::vector<std::pair<Agent, std::string>> got;
  for (const Record& r : records) {
    if (const auto* sample = r.get<UsageSample>()) got.emplace_back(sample->agent, sample->session);
  }
  EXPECT_EQ(got, (std::vector<std::pair<Agent, std::string>>{
                     {Agent::Codex, "t1"}, {Agent::GeminiCli, "abc"}, {Agent::CopilotCli, "sess-7"}}));
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records[0].get<UsageSample>()->account, "cx-acct");
  EXPECT_EQ(scanner.codex[0].size(), 1u);
  const FileState& chat = scanner.files.at(home / "gemini" / "h1" / "chats" / "session-abc.jsonl");
  ASSERT_TRUE(chat.gemini);
  EXPECT_EQ(chat.gemini->session, "abc");
  EXPECT_TRUE(scanner.files.at(home / "copilot" / "sess-7" / "events.jsonl").copilot.has_value());
}

TEST(Scanner, ATruncatedCodexLogStartsWithAFreshParserState) {
  TempDir home;
  // Calls are known by their response id across the root: each log has its own.
  auto log = [](const std::string& thread) {
    return fmt::format(
        R"({{"timestamp":"2025-06-01T12:00:00Z","type":"session_meta","payload":{{"id":"{}","cwd":"/w"}}}})"
        "\n"
        R"({{"timestamp":"2025-06-01T12:00:01Z","type":"token_usage_record","payload":{{"response_id":"r-{}","usage":{{"input_tokens":10,"output_tokens":5}}}}}})"
        "\n",
        thread, thread);
  };
  const fs::path file = home / "a.jsonl";
  write_file(file, log("first-thread-with-a-long-name"));
  Scanner scanner({Root{Agent::Codex, home.path(), std::nullopt}});
  ASSERT_EQ(keys(scanner.scan()).size(), 1u);
  write_file(file, log("t2"));  // shorter than what was read
  std::vector<Record> records = scanner.scan();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].get<UsageSample>()->session, "t2");
  EXPECT_EQ(scanner.files.at(file).codex.thread, "t2");
}

TEST(Scanner, AddRootComparesFoldersByComponent) {
  Scanner scanner({Root{Agent::Codex, "/x/y", std::nullopt}, Root{Agent::Codex, "/x/y", std::nullopt}});
  EXPECT_EQ(scanner.roots.size(), 2u);  // given twice: kept twice
  scanner.add_root(Root{Agent::Codex, "/x//y/", "acct"});
  EXPECT_EQ(scanner.roots.size(), 2u);
  scanner.add_root(Root{Agent::GeminiCli, "/x/y", std::nullopt});
  ASSERT_EQ(scanner.roots.size(), 3u);
  EXPECT_EQ(scanner.claude.size(), 3u);
  EXPECT_EQ(scanner.gemini.size(), 3u);
  EXPECT_EQ(scanner.codex.size(), 3u);
}

// A Zstandard file made a block at a time, so that one frame can decode to
// far more than the test ever holds: `first` and `last` lines around
// `blocks` blocks of blank lines of 1 KiB, one frame for all or one frame
// per block (and one for each outer line). The decoded size is
// `blocks` MiB plus the two lines.
struct Bomb {
  std::string bytes;
  uint64_t decoded = 0;
};

Bomb bomb(const std::string& first, size_t blocks, const std::string& last, bool frame_per_block) {
  std::string block;
  while (block.size() < (size_t{1} << 20)) block += std::string(1023, ' ') + "\n";
  Bomb out;
  std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx*)> cctx(ZSTD_createCCtx(), ZSTD_freeCCtx);
  std::string chunk(ZSTD_CStreamOutSize(), '\0');
  auto feed = [&](const std::string& piece, bool end_frame) {
    ZSTD_inBuffer in{piece.data(), piece.size(), 0};
    const ZSTD_EndDirective mode = end_frame ? ZSTD_e_end : ZSTD_e_continue;
    for (;;) {
      ZSTD_outBuffer dst{chunk.data(), chunk.size(), 0};
      const size_t left = ZSTD_compressStream2(cctx.get(), &dst, &in, mode);
      ASSERT_FALSE(ZSTD_isError(left));
      out.bytes.append(chunk.data(), dst.pos);
      if (end_frame ? left == 0 : in.pos == in.size) break;
    }
    out.decoded += piece.size();
  };
  feed(first + "\n", frame_per_block);
  for (size_t k = 0; k < blocks; ++k) feed(block, frame_per_block);
  feed(last + "\n", true);
  return out;
}

// Every byte of a compressed transcript is decoded once however many scans
// it takes, where decoding each time from the start up to the consumed
// offset cost the square of its size.
TEST(Scanner, ACompressedFileReadOverManyScansIsDecodedOnce) {
  for (bool frame_per_block : {false, true}) {
    SCOPED_TRACE(frame_per_block ? "a frame per block" : "one frame");
    ClaudeHome h;
    const Bomb made = bomb(assistant("first"), 200, assistant("last"), frame_per_block);
    write_file(h.projects / "s.jsonl.zst", made.bytes);
    std::vector<std::string> got;
    int scans = 0;
    do {
      ++scans;
      for (const std::string& k : keys(h.scanner.scan())) got.push_back(k);
    } while (h.scanner.files.at(h.projects / "s.jsonl.zst").offset < made.decoded && scans < 10);
    EXPECT_EQ(scans, 4);  // 64 MiB a scan
    EXPECT_EQ(got, (std::vector{key("first"), key("last")}));
    EXPECT_EQ(h.scanner.bytes_read, made.decoded);
    h.scanner.retry = std::chrono::seconds(0);
    EXPECT_TRUE(h.scanner.scan().empty());
    EXPECT_EQ(h.scanner.bytes_read, made.decoded);  // unchanged: not decoded again
  }
}

// A scanner resumed from the saved state decodes only the frames from the
// place saved with it, not the whole file again.
TEST(Scanner, AResumedScannerDecodesOnlyFromTheSavedFramePlace) {
  ClaudeHome h;
  const fs::path file = h.projects / "s.jsonl.zst";
  const Bomb made = bomb(assistant("first"), 96, assistant("last"), true);
  write_file(file, made.bytes);
  EXPECT_EQ(keys(h.scanner.scan()), std::vector{key("first")});
  const uint64_t consumed = h.scanner.files.at(file).offset;
  ASSERT_GT(consumed, kScanBudget - (2u << 20));
  auto saved = h.scanner.cursors(2'000'000'000'000);
  ASSERT_TRUE(saved);

  Scanner again({Root{Agent::ClaudeCode, h.projects, std::nullopt}});
  ASSERT_TRUE(again.resume(*saved));
  EXPECT_EQ(keys(again.scan()), std::vector{key("last")});
  EXPECT_EQ(again.files.at(file).offset, made.decoded);
  // From the start of the frame the consumed offset lies in, at most one block before it.
  EXPECT_LE(again.bytes_read, made.decoded - consumed + (1u << 20));
}

// A pass taken back leaves the files and parsers as they were: the next
// pass gives the same records again, and once a pass is kept they come no
// more. So does a compressed file whose decoder had gone on.
TEST(Scanner, APassTakenBackIsReadAgainByTheNext) {
  ClaudeHome h;
  h.scanner.undoable = true;
  h.scanner.retry = std::chrono::seconds(0);
  const fs::path plain = h.projects / "p" / "s1.jsonl";
  const fs::path zipped = h.projects / "z.jsonl.zst";
  write_file(plain, assistant("m1") + "\n");
  write_file(zipped, bomb(assistant("z1"), 80, assistant("z2"), true).bytes);
  EXPECT_EQ(keys(h.scanner.scan()), (std::vector{key("m1"), key("z1")}));
  h.scanner.keep_pass();

  append(plain, assistant("m2") + "\n" + assistant("m1") + "\n");
  const std::vector<std::string> want = {key("m2"), key("z2")};
  EXPECT_EQ(keys(h.scanner.scan()), want);
  ASSERT_TRUE(h.scanner.pass_pending());
  // Saved now, the state is the one before the pass.
  auto before = h.scanner.cursors_before_pass(1);
  ASSERT_TRUE(before);
  h.scanner.undo_pass();
  EXPECT_EQ(*before, *h.scanner.cursors(1));
  EXPECT_FALSE(h.scanner.pass_pending());
  EXPECT_EQ(keys(h.scanner.scan()), want);
  h.scanner.undo_pass();
  EXPECT_EQ(keys(h.scanner.scan()), want);
  h.scanner.keep_pass();
  EXPECT_TRUE(h.scanner.scan().empty());
  // A file first met in a pass taken back is met anew.
  write_file(h.projects / "q" / "s2.jsonl", assistant("m3") + "\n");
  EXPECT_EQ(keys(h.scanner.scan()), std::vector{key("m3")});
  h.scanner.undo_pass();
  EXPECT_FALSE(h.scanner.files.contains(h.projects / "q" / "s2.jsonl"));
  EXPECT_EQ(keys(h.scanner.scan()), std::vector{key("m3")});
}

TEST(DefaultRoots, FollowTheAgentsVariablesAndNeverTheWorkingFolder) {
  TempDir t;
  const fs::path home = t / "home";
  for (const char* dir : {".claude/projects", ".config/claude/projects", "c1/projects", "c2/projects",
                          ".codex/sessions", "cx/sessions", ".gemini/tmp", "g/.gemini/tmp", ".copilot/session-state"}) {
    fs::create_directories(home / dir);
  }
  // A "projects" folder in the working folder must never become a root.
  fs::create_directories(t / "projects");
  fs::path was = fs::current_path();
  fs::current_path(t.path());

  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::vector<std::pair<Agent, fs::path>> want;
  };
  const fs::path h = home;
  std::vector<Case> cases = {
      {"defaults",
       {},
       {{Agent::ClaudeCode, h / ".claude/projects"},
        {Agent::ClaudeCode, h / ".config/claude/projects"},
        {Agent::Codex, h / ".codex/sessions"},
        {Agent::GeminiCli, h / ".gemini/tmp"},
        {Agent::CopilotCli, h / ".copilot/session-state"}}},
      {"values trimmed, empty and relative items skipped",
       {{"CLAUDE_CONFIG_DIR", fmt::format(" {} ,,rel, {} ,", (h / "c1").native(), (h / "c2").native())},
        {"CODEX_HOME", fmt::format("  {}\t", (h / "cx").native())},
        {"GEMINI_CLI_HOME", (h / "g").native()},
        {"COPILOT_HOME", (h / "missing").native()}},
       {{Agent::ClaudeCode, h / "c1/projects"},
        {Agent::ClaudeCode, h / "c2/projects"},
        {Agent::Codex, h / "cx/sessions"},
        {Agent::GeminiCli, h / "g/.gemini/tmp"}}},
      {"blank values count as unset",
       {{"CLAUDE_CONFIG_DIR", "  "}, {"CODEX_HOME", ""}},
       {{Agent::ClaudeCode, h / ".claude/projects"},
        {Agent::ClaudeCode, h / ".config/claude/projects"},
        {Agent::Codex, h / ".codex/sessions"},
        {Agent::GeminiCli, h / ".gemini/tmp"},
        {Agent::CopilotCli, h / ".copilot/session-state"}}},
      {"relative values give no root",
       {{"CLAUDE_CONFIG_DIR", ".,"}, {"CODEX_HOME", "."}, {"GEMINI_CLI_HOME", "."}, {"COPILOT_HOME", "."}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto env = [&](std::string_view name) -> std::optional<std::string> {
      auto it = c.env.find(std::string(name));
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    std::vector<std::pair<Agent, fs::path>> got;
    for (const Root& r : default_roots(home, env)) {
      EXPECT_EQ(r.account, std::nullopt);
      got.emplace_back(r.agent, r.dir);
    }
    EXPECT_EQ(got, c.want);
  }
  EXPECT_TRUE(default_roots("relative-home", [](std::string_view) { return std::nullopt; }).empty());
  fs::current_path(was);
}

}  // namespace
}  // namespace usage::scan
