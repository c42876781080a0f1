/*
 * Tests that a scanner's saved document restores its state, that a faulty document leaves the
 * scanner as it was, and that old entries are dropped. Most tests build a scanner, write it out
 * with `cursors`, feed the text to `resume` on another one and compare the two member by member.
 * Some use real transcripts in a temporary folder and scan them, while others set the scanner's
 * public members or write the JSON by hand to reach states and faults that a scan would not
 * readily give. Fixed times and ids keep the expected values exact.
 */
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "test_support/test_support.h"
#include "usage/scan/saved_state.h"
#include "usage/scan/scanner.h"

namespace usage::scan {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;
using test_support::TempDir;
using test_support::write_file;

// One transcript line of an assistant message, without its line feed, which callers add. The id
// also goes into the request id and the uuid, so a new id makes a distinct call: "m2" gives
// request "req-m2". The doubled braces are fmt's escape for single ones.
std::string assistant(const std::string& id, const std::string& session = "s1", const std::string& version = "1.0.43") {
  return fmt::format(R"({{"type":"assistant","sessionId":"{}","requestId":"req-{}","uuid":"u-{}","version":"{}",)"
                     R"("timestamp":"2025-06-01T12:00:00.000Z","message":{{"id":"{}","model":"claude-x",)"
                     R"("usage":{{"input_tokens":10,"output_tokens":5}}}}}})",
                     session, id, id, version, id);
}

// Append mode leaves the earlier bytes in place, so an offset saved before still points to the end
// of what was read. The stream closes on return, which puts the bytes in the file before the next
// scan.
void append(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << bytes;
}

// Counts the records that hold a usage sample: `get` gives a null pointer for another kind, and
// the comparison adds 0 or 1.
size_t samples(const std::vector<Record>& records) {
  size_t n = 0;
  for (const Record& r : records) n += r.get<UsageSample>() != nullptr;
  return n;
}

// A home with a transcript for every agent kind, so every saved state has
// something in it.
struct Home {
  // Declared first because the paths below are built from it; members are initialized in the order
  // of their declaration.
  TempDir dir;
  fs::path claude = dir / "claude";
  fs::path codex = dir / "codex";
  fs::path gemini = dir / "gemini";
  fs::path copilot = dir / "copilot";

  Home() {
    write_file(claude / "p" / "s1.jsonl", assistant("m1") + "\n");
    // Two lines: the first describes the session, the second carries the usage, so the file gives
    // one sample but also leaves session details in its state.
    write_file(
        codex / "a.jsonl",
        R"({"timestamp":"2025-06-01T12:00:00Z","type":"session_meta","payload":{"id":"t1","cwd":"/w","cli_version":"0.21.0"}})"
        "\n"
        R"({"timestamp":"2025-06-01T12:00:01Z","type":"token_usage_record","payload":{"response_id":"r1","usage":{"input_tokens":10,"output_tokens":5}}})"
        "\n");
    write_file(gemini / "h" / "chats" / "session-abc.jsonl",
               R"({"id":"m1","timestamp":"2025-06-01T12:34:56.789Z","type":"gemini","content":"hi","model":"g",)"
               R"("tokens":{"input":100,"cached":30,"tool":5,"output":20,"thoughts":7,"total":162}})"
               "\n");
    write_file(copilot / "sess" / "events.jsonl",
               R"({"type":"session.usage_record","id":"ev-u1","timestamp":"2025-06-01T12:34:56.789Z","data":{"usage":)"
               R"({"accounting":{"usageId":"u1"},"model":"claude-sonnet-4","inputTokens":100,"outputTokens":7}}})"
               "\n");
  }
  // The order fixes the index of each agent's states in the scanner. Only the first root has an
  // account, which lets a test see it arrive on a sample.
  std::vector<Root> roots() const {
    return {Root{Agent::ClaudeCode, claude, "work"}, Root{Agent::Codex, codex, std::nullopt},
            Root{Agent::GeminiCli, gemini, std::nullopt}, Root{Agent::CopilotCli, copilot, std::nullopt}};
  }
};

// Compares what two scanners hold, root by root and file by file. A failed ASSERT here leaves only
// this helper, and the calling test goes on.
void expect_same_state(const Scanner& a, const Scanner& b) {
  // Equal roots also mean equal counts, so the index below is good for both scanners.
  ASSERT_EQ(a.roots, b.roots);
  for (size_t i = 0; i < a.roots.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(a.claude[i].calls, b.claude[i].calls);
    EXPECT_EQ(a.claude[i].last, b.claude[i].last);
    EXPECT_EQ(a.claude[i].requests, b.claude[i].requests);
    EXPECT_EQ(a.claude[i].request_order, b.claude[i].request_order);
    EXPECT_EQ(a.gemini[i], b.gemini[i]);
    EXPECT_EQ(a.copilot[i], b.copilot[i]);
    EXPECT_EQ(a.codex[i], b.codex[i]);
  }
  // Has to hold before the loop, which checks only the end of `a` while it steps through both maps
  // together.
  ASSERT_EQ(a.files.size(), b.files.size());
  for (auto ia = a.files.begin(), ib = b.files.begin(); ia != a.files.end(); ++ia, ++ib) {
    SCOPED_TRACE(ia->first.native());
    EXPECT_EQ(ia->first, ib->first);
    EXPECT_EQ(ia->second.offset, ib->second.offset);
    EXPECT_EQ(ia->second.codex, ib->second.codex);
    EXPECT_EQ(ia->second.gemini, ib->second.gemini);
    EXPECT_EQ(ia->second.copilot, ib->second.copilot);
    EXPECT_EQ(ia->second.last, ib->second.last);
    EXPECT_EQ(ia->second.since_ms, ib->second.since_ms);
  }
}

// Pins the exact text of the saved form, names and order included, since documents saved earlier
// must still be readable. Also shows that an empty document moves nothing but `since`.
TEST(ScannerCursors, ANewScannerWritesFourMembersAndResumingSetsOnlyTheBound) {
  Scanner empty;
  EXPECT_EQ(empty.cursors(1234).value(), R"({"version":1,"saved_ms":1234,"roots":[],"files":[]})");
  Scanner back;
  ASSERT_EQ(back.resume(R"({"version":1,"saved_ms":5000,"roots":[],"files":[]})").value(), 5000);
  EXPECT_TRUE(back.roots.empty());
  EXPECT_TRUE(back.files.empty());
  // The saved 5000 less the slack of 2000 ms.
  EXPECT_EQ(back.since, system_clock::time_point(std::chrono::milliseconds(3000)));

  // Another version of the saved form is refused whole, by its number.
  const auto later = back.resume(R"({"version":2,"saved_ms":9000,"roots":[],"files":[]})");
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error(), Error::other_version(2));
  EXPECT_EQ(later.error().text(), "cursors of version 2");
  // Still the bound from the first document: the version is checked before anything is assigned.
  EXPECT_EQ(back.since, system_clock::time_point(std::chrono::milliseconds(3000)));

  // A root that was never scanned still gets all four parser states, each written empty, and a
  // null for its missing account.
  Scanner codex({Root{Agent::Codex, "/home/user/.codex/sessions", std::nullopt}});
  EXPECT_EQ(codex.cursors(7).value(),
            R"({"version":1,"saved_ms":7,"roots":[{"agent":"Codex","dir":"/home/user/.codex/sessions","account":null,)"
            R"("claude":{"calls":{},"last":{},"requests":{},"request_order":[]},"gemini":{"seen":[]},)"
            R"("copilot":{"seen":[]},"codex":[]}],"files":[]})");
}

// Carries a scanner over to a new one by way of the document, then shows that old lines are not
// reported again while an added line is.
TEST(ScannerCursors, AResumedScannerGoesOnWithoutCountingAnythingTwice) {
  Home home;
  Scanner first(home.roots());
  // One sample from each of the four transcripts.
  ASSERT_EQ(samples(first.scan()), 4u);
  std::string saved = first.cursors(1'750'000'000'000).value();

  // Built with the same roots, so `resume` matches each of them and adds none.
  Scanner second(home.roots());
  ASSERT_EQ(second.resume(saved).value(), 1'750'000'000'000);
  expect_same_state(first, second);
  // Only the length is compared: parts of the state are in unordered containers, whose elements
  // may be written in another order by an equal scanner.
  EXPECT_EQ(second.cursors(1'750'000'000'000).value().size(), saved.size());
  // The files have not grown since the first scan, so there is nothing new to report.
  EXPECT_EQ(samples(second.scan()), 0u);
  append(home.claude / "p" / "s1.jsonl", assistant("m2") + "\n");
  std::vector<Record> fresh = second.scan();
  ASSERT_EQ(samples(fresh), 1u);
  // The key is made of the message id and the request id, so it shows that the one new sample
  // comes from the appended line and not from "m1".
  EXPECT_EQ(fresh[0].get<UsageSample>()->detail.key, "cc:m2:req-m2");
  // The account comes from the root and is not in the transcript line.
  EXPECT_EQ(fresh[0].get<UsageSample>()->account, "work");
}

// Reads a handwritten document with the optional members filled in, checks values that are easy to
// lose, then writes and reads it again. The members named "x" and "extra" stand at many levels,
// because skipping has to work in each record and not just at the top.
TEST(ScannerCursors, EveryStateReadsBackEqualAndUnknownKeysAreSkipped) {
  // Every record populated, with an unknown member added to each.
  const std::string sample =
      R"({"agent":"ClaudeCode","session":"s1","model":"claude-x","at_ms":-5,"project":null,"account":"a","x":[1],)"
      R"("tokens":{"input":1,"output":2,"cache_read":3,"cache_write":4,"reasoning":5,"x":{}},)"
      R"("detail":{"key":"cc:m:r","absolute":{"input":1,"output":2,"cache_read":3,"cache_write":4,"reasoning":18446744073709551615},)"
      R"("cache_write_short":1,"cache_write_long":2,"kind":"Compaction","status":"Aborted","agent_version":"2.0.1",)"
      R"("source_session":"sub","tool_calls":3,"duration_ms":4,"context_tokens":5,"context_window":6,)"
      R"("stop_reason":"end_turn","speed":"fast","service_tier":"priority","inference_geo":"","web_search_requests":7,)"
      R"("web_fetch_requests":8,"cache_ttl_s":300,"vendor_credits_nano":9,"x":null}})";
  // The three single `{}` take the sample: once as the last one of session "s1" and twice in the
  // recent calls. All other braces are doubled for fmt.
  const std::string doc = fmt::format(
      R"({{"version":1,"saved_ms":9000,"extra":true,"roots":[{{"agent":"ClaudeCode","dir":"/r/claude","account":"acct","x":1,)"
      R"("claude":{{"calls":{{"42":{{"absolute":{{"input":1,"output":2,"cache_read":0,"cache_write":0,"reasoning":0}},)"
      R"("cache_write_short":0,"cache_write_long":0,"tools":[7,8],"status":"Error","last_ms":100,"x":0}}}},)"
      R"("last":{{"s1":{}}},"requests":{{"q1":10,"q2":20}},"request_order":["q1","q2"],"x":0}},)"
      R"("gemini":{{"seen":[1,2,3],"x":0}},"copilot":{{"seen":[18446744073709551615]}},"codex":[5,6]}}],)"
      R"("files":[["/r/claude/a.jsonl",{{"offset":12,"x":"y","codex":{{"thread":"t","session":"s","project":"/w","version":"0.21.0",)"
      R"("service_tier":"flex","context_window":1000,"model":"m","turn_models":{{"t1":"m1"}},"turn":"t1","tools":1,)"
      R"("searches":1,"records":true,"records_start_ms":5,"total":100,)"
      R"("total_usage":{{"input":1,"output":2,"cache_read":3,"cache_write":4,"reasoning":5}},"resets":2,"segment_start_ms":6,)"
      R"("recent":[["t1","r1",{}],[null,null,{}]]}},"gemini":{{"session":"abc","project":null}},)"
      R"("copilot":{{"session":"s","project":"/p","version":"1.2.3"}},"seen":[99,{{"secs_since_epoch":1700000000,"nanos_since_epoch":999999999}}],"since_ms":-1}}]]}})",
      sample, sample, sample);
  Scanner a;
  // The second `resume` is evaluated only when the first has failed, to get the error text for the
  // message.
  ASSERT_TRUE(a.resume(doc).has_value()) << a.resume(doc).error().text();
  ASSERT_EQ(a.roots.size(), 1u);
  EXPECT_EQ(a.roots[0].account, "acct");
  // The key is the text "42" in JSON, where member names are strings, and a number in memory.
  EXPECT_EQ(a.claude[0].calls.at(42).tools, (usage::claude::ToolIds{7, 8}));
  // The largest uint64 has to come back exactly; a reader that went through a double would round
  // it.
  EXPECT_EQ(a.claude[0].last.at("s1").detail.absolute.reasoning, UINT64_MAX);
  const FileState& f = a.files.at("/r/claude/a.jsonl");
  EXPECT_EQ(f.offset, 12u);
  // Each recent call is an array of turn, response and sample. The second one has null for the
  // first two, which read as absent values.
  ASSERT_EQ(f.codex.recent.size(), 2u);
  EXPECT_EQ(f.codex.recent[0].response, "r1");
  EXPECT_EQ(f.codex.recent[1].turn, std::nullopt);
  // Written under the name "seen", as a pair of a number and a time. The nanoseconds are the
  // largest allowed, one below a full second.
  EXPECT_EQ(f.last, (std::pair<uint64_t, FileTime>{99, FileTime{1700000000, 999999999}}));
  // Times in milliseconds are signed, so a value before the epoch survives.
  EXPECT_EQ(f.since_ms, -1);
  // A plain dotted version passes the word cleaning of `resume` unchanged.
  EXPECT_EQ(f.copilot->version, "1.2.3");

  // Written and read again: the same state.
  std::string written = a.cursors(9000).value();
  // Unknown members are dropped on reading and not carried along, so none can turn up in the new
  // document.
  EXPECT_EQ(written.find("\"x\""), std::string::npos);
  Scanner b;
  ASSERT_TRUE(b.resume(written).has_value());
  expect_same_state(a, b);
}

// Runs documents with one fault each against the same scanner. Each must be refused with a message
// that names the fault, and must leave both the state and the bound as they were.
TEST(ScannerCursors, AFaultyDocumentChangesNothing) {
  const std::string root =
      R"({"agent":"Codex","dir":"/r","account":null,"claude":{"calls":{},"last":{},"requests":{},"request_order":[]},"gemini":{"seen":[]},"copilot":{"seen":[]},"codex":[]})";
  // The least a codex state may hold: members that may be absent, such as the thread or the model,
  // are left out, and the rest are needed.
  const std::string codex_state =
      R"({"turn_models":{},"tools":0,"searches":0,"records":false,"records_start_ms":0,"total_usage":{"input":0,"output":0,"cache_read":0,"cache_write":0,"reasoning":0},"resets":0,"segment_start_ms":0,"recent":[]})";
  auto doc = [&](const std::string& roots, const std::string& files) {
    return fmt::format(R"({{"version":1,"saved_ms":9000,"roots":[{}],"files":[{}]}})", roots, files);
  };
  auto file = [&](const std::string& state) { return fmt::format(R"(["/r/a.jsonl",{}])", state); };
  // Swaps the first match only. The check reports a pattern that is not there, so a case cannot
  // quietly test an unaltered document.
  auto with = [](std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  // The name labels a failure in the output. The error is only searched for within the message, so
  // positions and other wording around it may change.
  struct Case {
    const char* name;
    std::string text;
    std::string error;  // a part of the error text
  };
  // Most cases change one spot in a document that otherwise reads well, so the expected message
  // can have only one cause. The limits are met closely where there is one: 1000000000 nanoseconds
  // is one more than fits in a second. The deep nesting sits under a key that is skipped, which
  // shows that the depth is limited there too.
  const std::vector<Case> cases = {
      {"another version", with(doc(root, ""), R"("version":1)", R"("version":2)"), "cursors of version 2"},
      {"no files", R"({"version":1,"saved_ms":1,"roots":[)" + root + "]}", "missing field `files` at line 1 column"},
      {"a key twice", with(doc(root, ""), R"("saved_ms":9000)", R"("saved_ms":1,"saved_ms":2)"),
       "duplicate field `saved_ms`"},
      {"no offset", doc(root, file(R"({"codex":)" + codex_state + "}")), "missing field `offset`"},
      {"no codex state", doc(root, file(R"({"offset":1})")), "missing field `codex`"},
      {"a negative offset", doc(root, file(R"({"offset":-1,"codex":)" + codex_state + "}")),
       "integer `-1`, expected u64"},
      {"a fractional offset", doc(root, file(R"({"offset":1.5,"codex":)" + codex_state + "}")), "1.5"},
      {"the fact word for an agent", with(doc(root, ""), R"("Codex")", R"("claude-code")"), "claude-code"},
      {"a lower-case status",
       with(
           doc(root, ""), R"("calls":{})",
           R"("calls":{"1":{"absolute":{"input":0,"output":0,"cache_read":0,"cache_write":0,"reasoning":0},"cache_write_short":0,"cache_write_long":0,"tools":[],"status":"ok","last_ms":0}})"),
       "ok"},
      {"a call state without last_ms",
       with(
           doc(root, ""), R"("calls":{})",
           R"("calls":{"1":{"absolute":{"input":0,"output":0,"cache_read":0,"cache_write":0,"reasoning":0},"cache_write_short":0,"cache_write_long":0,"tools":[],"status":"Ok"}})"),
       "missing field `last_ms`"},
      {"a call key that is not digits", with(doc(root, ""), R"("calls":{})", R"("calls":{"x1":{}})"), "decimal"},
      {"no request order", with(doc(root, ""), R"(,"request_order":[])", ""), "missing field `request_order`"},
      {"a Gemini state without seen", with(doc(root, ""), R"("gemini":{"seen":[]})", R"("gemini":{})"),
       "missing field `seen`"},
      {"a recent call of two values",
       doc(root,
           file(R"({"offset":1,"codex":)" + with(codex_state, R"("recent":[])", R"("recent":[[null,null]])") + "}")),
       "turn, response and sample"},
      {"a null where no option is allowed", with(doc(root, ""), R"("codex":[])", R"("codex":null)"), "null"},
      {"a time with a second of nanoseconds",
       doc(root, file(R"({"offset":1,"codex":)" + codex_state +
                      R"(,"seen":[1,{"secs_since_epoch":1,"nanos_since_epoch":1000000000}]})")),
       "nanoseconds"},
      {"something after the document", doc(root, "") + " x", "line 1"},
      {"deep nesting under an unknown key",
       with(doc(root, ""), R"("saved_ms":9000)",
            R"("saved_ms":9000,"x":)" + std::string(5000, '[') + std::string(5000, ']')),
       "recursion limit exceeded"},
  };
  // Its root is in none of the documents, so a partly applied one would show as a further root or
  // file.
  Scanner before({Root{Agent::ClaudeCode, "/c", std::nullopt}});
  // The bound is not part of the written document, so it is set to an odd value here and checked
  // apart from the text.
  before.since = system_clock::time_point(std::chrono::seconds(77));
  // The saved time passed in is the same in each call, so the texts differ only if the state does.
  const std::string untouched = before.cursors(1).value();
  // The scanner is not renewed between cases, so a change that slipped through would also show in
  // those that follow.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = before.resume(c.text);
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().text().find(c.error), std::string::npos) << result.error().text();
    EXPECT_EQ(before.cursors(1).value(), untouched);
    EXPECT_EQ(before.since, system_clock::time_point(std::chrono::seconds(77)));
  }
  // The plain form reads, so the faults above are the only reason.
  EXPECT_TRUE(Scanner().resume(doc(root, file(R"({"offset":1,"codex":)" + codex_state + "}"))).has_value());
}

// Covers the merging into a scanner that already has a root: which saved root goes where, which
// account stays, how saved words are cleaned, and how the bound behaves at both ends of its range.
TEST(ScannerCursors, ResumingMatchesRootsByFolderAndCleansSavedWords) {
  // The saved folder has a trailing slash and this one has none; they still count as the same
  // folder.
  Scanner scanner({Root{Agent::Codex, "/h/codex", "mine"}});
  Scanner saved_from({Root{Agent::Codex, "/h/codex/", "theirs"}, Root{Agent::GeminiCli, "/h/codex", std::nullopt},
                      Root{Agent::ClaudeCode, "/gone/projects", std::nullopt}});
  // Two marks that must end up in the first root of the other scanner, which had none.
  saved_from.codex[0] = {11, 12};
  UsageSample last;
  last.session = "s1";
  // The capital letters here and in the speed are what makes these words unfit to keep; both come
  // back as "other".
  last.detail.agent_version = "1.0.0-Beta";
  last.detail.speed = "Fast";
  last.detail.inference_geo = "";
  // Not one of the cleaned words, so its capitals and its space must survive.
  last.detail.source_session = "Keep Me";
  saved_from.claude[2].last["s1"] = last;
  // Two states for one path, told apart by their offsets.
  FileState first;
  first.offset = 1;
  FileState later;
  later.offset = 2;
  later.copilot = copilot::SessionFile{"s", std::nullopt, "Beta"};
  later.codex.version = "0.21.0";
  later.codex.service_tier = "Priority";
  std::string doc = saved_from.cursors(1500).value();
  // The same path twice: the later entry wins.
  std::string entries = fmt::format(R"(["/f.jsonl",{}],["/f.jsonl",{}])", json::write(first), json::write(later));
  // The file list is the last member written and is empty here, so the last "[]" in the text is
  // that list. Searching from the front would hit an empty array inside a root.
  doc.replace(doc.rfind("[]"), 2, "[" + entries + "]");

  // The time comes back as it was saved, although the bound made from it is cut off at the epoch.
  ASSERT_EQ(scanner.resume(doc).value(), 1500);
  // One matched root and two added ones.
  ASSERT_EQ(scanner.roots.size(), 3u);
  EXPECT_EQ(scanner.roots[0].account, "mine");  // matched: keeps its own account
  // The saved set replaces the one the matched root had.
  EXPECT_EQ(scanner.codex[0], (std::unordered_set<uint64_t>{11, 12}));
  EXPECT_EQ(scanner.roots[1].agent, Agent::GeminiCli);  // same folder, other agent: added
  EXPECT_EQ(scanner.roots[2].dir, "/gone/projects");    // a missing folder is added all the same
  // The added roots follow the scanner's own in the order of the document, which puts the Claude
  // state at index 2.
  const CallDetail& d = scanner.claude[2].last.at("s1").detail;
  EXPECT_EQ(d.agent_version, "other");
  EXPECT_EQ(d.speed, "other");
  EXPECT_EQ(d.inference_geo, "");
  EXPECT_EQ(d.source_session, "Keep Me");
  const FileState& f = scanner.files.at("/f.jsonl");
  // The offset of the second entry, so the first was overwritten.
  EXPECT_EQ(f.offset, 2u);
  EXPECT_EQ(f.copilot->version, "other");
  EXPECT_EQ(f.codex.version, "0.21.0");
  EXPECT_EQ(f.codex.service_tier, "other");
  EXPECT_EQ(scanner.since, system_clock::time_point{});  // saved up to 2 s after the epoch: the epoch
  // The lowest int64: taking the slack off it would overflow, so the bound must be decided before
  // any subtraction.
  ASSERT_TRUE(scanner.resume(R"({"version":1,"saved_ms":-9223372036854775808,"roots":[],"files":[]})"));
  EXPECT_EQ(scanner.since, system_clock::time_point{});
  // A time past what the clock counts goes no further than its end.
  ASSERT_TRUE(scanner.resume(R"({"version":1,"saved_ms":9223372036854775807,"roots":[],"files":[]})"));
  // The largest int64 in milliseconds is more than a nanosecond clock can hold. The expected value
  // is cut to whole milliseconds because the bound is worked out in them.
  EXPECT_EQ(scanner.since, system_clock::time_point(std::chrono::duration_cast<std::chrono::milliseconds>(
                               system_clock::duration::max())));
}

// Covers the three reasons for refusing to write: a root path, a file path and a time that the
// saved form cannot hold.
TEST(ScannerCursors, APathThatIsNotTextGivesNoDocument) {
  // The byte 0xff occurs nowhere in valid UTF-8.
  Scanner bad_root({Root{Agent::Codex, "/h/\xff", std::nullopt}});
  EXPECT_EQ(bad_root.cursors(1).error(), Error::path_not_utf8());
  EXPECT_EQ(bad_root.cursors(1).error().text(), "path contains invalid UTF-8 characters");
  Scanner bad_file;
  // Indexing the map adds the path with a default state, which is all this case needs.
  bad_file.files["/h/\xfe.jsonl"];
  EXPECT_EQ(bad_file.cursors(1).error().kind(), Error::Kind::PathNotUtf8);
  Scanner old_time;
  // One second before the epoch, the nearest whole second that is refused.
  old_time.files["/h/a.jsonl"].last = {{1, FileTime{-1, 0}}};
  EXPECT_EQ(old_time.cursors(1).error().kind(), Error::Kind::BeforeEpoch);
  EXPECT_EQ(old_time.cursors(1).error().text(), "SystemTime must be later than UNIX_EPOCH");
}

// A file is forgotten only if it is both missing and older than the cutoff of 1000 seconds, or
// missing with no time recorded. The four entries cover the ways these conditions meet.
TEST(ScannerCursors, FilesThatAreGoneAndOldAreForgotten) {
  TempDir dir;
  write_file(dir / "here.jsonl", "\n");
  Scanner scanner;
  // Only the time matters here; the number beside it is a filler.
  const auto at = [](int64_t secs) { return std::pair<uint64_t, FileTime>{1, FileTime{secs, 0}}; };
  scanner.files[dir / "here.jsonl"].last = at(100);       // old but present: kept
  scanner.files[dir / "gone-old.jsonl"].last = at(100);   // dropped
  scanner.files[dir / "gone-new.jsonl"].last = at(5000);  // recent: kept
  scanner.files[dir / "gone-unseen.jsonl"];               // never seen: dropped
  EXPECT_EQ(scanner.drop_gone_files(system_clock::time_point(std::chrono::seconds(1000))), 2u);
  std::vector<std::string> left;
  // The map goes by path, so the names come out sorted and can be compared with a fixed list.
  for (const auto& [path, state] : scanner.files) left.push_back(path.filename().native());
  EXPECT_EQ(left, (std::vector<std::string>{"gone-new.jsonl", "here.jsonl"}));
}

// With two Claude roots, pruning that reached only the first parser would fail on the second.
TEST(ScannerCursors, ForgetBeforePrunesEveryClaudeParser) {
  Scanner scanner({Root{Agent::ClaudeCode, "/a", std::nullopt}, Root{Agent::ClaudeCode, "/b", std::nullopt}});
  for (auto& parser : scanner.claude) {
    // One call lies exactly on the limit of 100 and must stay; the one at 99 is the nearest that
    // must go.
    parser.calls[1].last_ms = 100;
    parser.calls[2].last_ms = 99;
    // A request has no time of its own here. It is expected to stay, so the pruning by time must
    // touch only the calls.
    parser.requests["q"] = 1;
    parser.request_order.push_back("q");
  }
  scanner.forget_before(100);
  for (const auto& parser : scanner.claude) {
    EXPECT_EQ(parser.calls.size(), 1u);
    EXPECT_TRUE(parser.calls.contains(1));
    EXPECT_EQ(parser.requests.size(), 1u);
  }
}

}  // namespace
}  // namespace usage::scan
