/*
 * Runs write_all against real temporary folders and checks its two outcomes: five complete files,
 * or nothing new on disk. sample builds an export full of awkward values, which several tests use
 * as it is or alter to bring about a failure. The other failures come from the file system itself:
 * a folder that exists, a file in the path, a read-only parent and a limit on file size. The tests
 * that switch the user or set the limit do so in a child process through in_child, since either
 * would otherwise last for the rest of the test run.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "platform/json/tree.h"
#include "test_support/test_support.h"
#include "usage_stats/export/csv.h"
#include "usage_stats/export/stats_json.h"
#include "usage_stats/export/write_all.h"

namespace usage_stats::exports {
namespace {

namespace fs = std::filesystem;

// Sorted by name, not in the order write_all makes the files. Tests compare the whole list, so a
// leftover temporary file fails them just as a missing file does.
const std::vector<std::string> kFiles = {"calls.csv", "daily.csv", "layers.csv", "stats.json", "tasks.csv"};

// Without the environment variable the tests have to run from the directory that holds src.
fs::path testdata(const std::string& name) {
  const char* source = std::getenv("KORVALE_TEST_SOURCE_DIR");
  const fs::path root = source != nullptr ? fs::path(source) : fs::current_path();
  return root / "src" / "usage_stats" / "export" / "testdata" / name;
}

// One record of each kind and each kind of value, the texts a spreadsheet
// or a JSON reader could trip over among them.
Export sample() {
  Export e;
  e.price_version = "2026-11-26.2";
  e.calls.push_back({.key = "claude-code:s1:0001",
                     .at = {1'772'600'767'089},
                     .day = "2026-03-04",
                     .agent = "claude-code",
                     .model = "claude-opus-4-8",
                     .session = "s1",
                     .kind = "call",
                     .status = "ok",
                     .project_id = "=1+1",
                     .canvas_id = "c1",
                     .layer_id = "base",
                     .role = "lead",
                     .task_key = "t:1",
                     .binding_by = "hook",
                     .task_by = "prompt",
                     .input = 1000,
                     .output = 500,
                     .cache_read = 20000,
                     .cache_write_short = 3000,
                     .reasoning = 120,
                     .cost_usd = 0.04625,
                     .price_version = "2026-11-26.2",
                     .tool_calls = 3,
                     .duration_ms = 4200,
                     .context_tokens = 24000,
                     .context_window = 1'000'000});
  // The sparse call: its optionals are all absent, its time is the epoch itself, and its session
  // holds a tab, which CSV leaves unquoted but JSON has to escape.
  e.calls.push_back({.key = "codex:s2:9",
                     .at = {0},
                     .day = "1970-01-01",
                     .agent = "codex",
                     .session = "s\t2",
                     .kind = "adjustment",
                     .status = "aborted"});
  // started is left absent while ended is set, so one record shows both forms of an optional time.
  e.tasks.push_back({.task_key = "p:c@base:t1",
                     .kind = "bridge",
                     .status = "done",
                     .project_id = "p",
                     .layer_id = "base",
                     .role = "coder",
                     .agent = "codex",
                     .ended = Ms{1'772'600'800'000},
                     .approximate = true,
                     .input = 10,
                     .output = 20,
                     .cache_read = 30,
                     .cache_write = 40,
                     .cost_usd = 1.5,
                     .calls = 2,
                     .tool_calls = 1,
                     .peak_context_ratio = 0.25});
  // The double quotes in layer_id and the comma in name each force quoting, merged lies before the
  // epoch, and the cost of 2.0 has to come out as "2" in the CSV.
  e.layers.push_back({.project_id = "p",
                      .layer_id = "feature \"x\"",
                      .kind = "layer",
                      .name = "Grüße, world",
                      .outcome = "merged",
                      .merged = Ms{-1},
                      .lines_added = 12,
                      .lines_removed = 3,
                      .tasks = 1,
                      .input = 10,
                      .output = 20,
                      .cache_read = 30,
                      .cache_write = 40,
                      .cost_usd = 2.0});
  // The cost is absent, and cost_unknown_tokens is input plus output: 100 + 50 = 150.
  e.daily.push_back({.day = "2026-03-03",
                     .agent = "gemini-cli",
                     .model = "gemini-2.5-pro",
                     .status_class = "none",
                     .calls = 4,
                     .input = 100,
                     .output = 50,
                     .reasoning = 7,
                     .cost_unknown_tokens = 150});
  return e;
}

TEST(ExportFolder, WritesTheFiveFilesIntoANewFolder) {
  test_support::TempDir dir;
  // "picked" does not exist yet either, so this also covers the making of missing parents.
  const fs::path folder = dir / "picked" / "korvale-usage-statistics-2026-03-04";
  const Export e = sample();
  ASSERT_TRUE(write_all(folder, e).has_value());

  EXPECT_EQ(test_support::names_in(folder), kFiles);  // no temporary file left
  const std::string calls = test_support::read_text(folder / "calls.csv");
  EXPECT_TRUE(calls.starts_with(
      "key,at,day,agent,model,session,kind,status,project_id,canvas_id,layer_id,role,task_key,binding_by,task_by,"
      "input,output,cache_read,cache_write_short,cache_write_long,cache_write_unknown,reasoning,cost_usd,"
      "price_version,tool_calls,duration_ms,context_tokens,context_window\r\n"))
      << calls;
  // The text searched for begins and ends with CR LF, so it matches only a whole line, not part of
  // a longer one.
  EXPECT_NE(calls.find("\r\nclaude-code:s1:0001,2026-03-04T05:06:07.089Z,2026-03-04,claude-code,claude-opus-4-8,s1,"
                       "call,ok,'=1+1,c1,base,lead,t:1,hook,prompt,1000,500,20000,3000,0,0,120,0.04625,2026-11-26.2,"
                       "3,4200,24000,1000000\r\n"),
            std::string::npos)
      << calls;
  const std::string tasks = test_support::read_text(folder / "tasks.csv");
  EXPECT_TRUE(
      tasks.ends_with("\r\np:c@base:t1,bridge,done,p,base,coder,codex,,,,2026-03-04T05:06:40.000Z,1,"
                      "10,20,30,40,1.5,0,2,1,0.25,0\r\n"))
      << tasks;
  EXPECT_TRUE(test_support::read_text(folder / "layers.csv")
                  .ends_with("\r\np,\"feature \"\"x\"\"\",layer,\"Grüße, world\",merged,1969-12-31T23:59:59.999Z,"
                             "12,3,1,10,20,30,40,2\r\n"));

  // Here the file only has to hold what write_csv gives; the text of a daily line is checked in
  // the CSV tests.
  std::string expected;
  write_csv(expected, columns<DailyRow>(), e.daily);
  EXPECT_EQ(test_support::read_text(folder / "daily.csv"), expected);

  // The summary keeps texts as stored: "=1+1" has no apostrophe there.
  const auto golden = test_support::read_file(testdata("stats.json"));
  // An assertion rather than an expectation, because golden is dereferenced next.
  ASSERT_TRUE(golden.has_value()) << testdata("stats.json");
  // Compared byte for byte, so a change to a definition, a field or the sample needs the stored
  // file changed as well.
  EXPECT_EQ(test_support::read_text(folder / "stats.json"), *golden);
}

TEST(ExportFolder, AnEmptyExportHoldsHeadersAndEmptyArrays) {
  test_support::TempDir dir;
  // The trailing slash is deliberate. write_all cuts "empty/" back to "empty"; otherwise the
  // parent to create would be "empty" itself, and the exclusive mkdir after it would fail because
  // the folder was already there.
  ASSERT_TRUE(write_all(dir / "empty/", Export{.price_version = "v"}).has_value());
  const fs::path folder = dir / "empty";
  EXPECT_EQ(test_support::names_in(folder), kFiles);
  EXPECT_EQ(test_support::read_text(folder / "layers.csv"),
            "project_id,layer_id,kind,name,outcome,merged,lines_added,lines_removed,tasks,input,output,cache_read,"
            "cache_write,cost_usd\r\n");
  const std::string summary = test_support::read_text(folder / "stats.json");
  auto doc = json::parse_tree(summary);
  ASSERT_TRUE(doc.has_value());
  std::vector<std::string> keys;
  // The keys are collected by walking the document, so their order is checked as well as their
  // names.
  for (const auto& [key, value] : doc->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"format", "price_version", "cost_basis", "definitions", "calls", "tasks",
                                            "layers", "daily"}));
  // One member for each entry of kDefinitions; a new definition changes this number.
  EXPECT_EQ((*doc)["definitions"].size(), 12u);
  // Also shows that "daily" is the last member, as the closing brace follows it directly.
  EXPECT_NE(summary.find("\"calls\": [],\n  \"tasks\": [],\n  \"layers\": [],\n  \"daily\": []\n}"), std::string::npos)
      << summary;
}

TEST(ExportFolder, NeverWritesIntoAFolderThatExists) {
  test_support::TempDir dir;
  const fs::path folder = dir / "export";
  ASSERT_TRUE(write_all(folder, sample()).has_value());
  const std::string before = test_support::read_text(folder / "calls.csv");

  // This export has no records, so if it replaced the first one, calls.csv would shrink to its
  // header.
  auto again = write_all(folder, Export{.price_version = "other"});
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().code(), EEXIST);
  EXPECT_NE(again.error().text().find(folder.string()), std::string::npos) << again.error().text();
  // write_all creates the guard that deletes files only after its mkdir succeeds. Made any
  // earlier, its clean-up could reach the folder of the first export.
  EXPECT_EQ(test_support::names_in(folder), kFiles);
  EXPECT_EQ(test_support::read_text(folder / "calls.csv"), before);
}

TEST(ExportFolder, APathThatNamesAFileIsRefused) {
  test_support::TempDir dir;
  test_support::write_file(dir / "taken", "mine");
  // The first target is the file itself; the second lies below it, where a folder would be needed.
  // They can fail at different steps, so the test asks for an error text and not for one
  // particular code.
  for (const fs::path& target : {dir / "taken", dir / "taken" / "export"}) {
    auto written = write_all(target, sample());
    ASSERT_FALSE(written.has_value()) << target;
    EXPECT_FALSE(written.error().text().empty());
  }
  EXPECT_EQ(test_support::names_in(dir.path()), std::vector<std::string>{"taken"});
  EXPECT_EQ(test_support::read_text(dir / "taken"), "mine");
}

// Runs `body` in a child process, as the user "nobody" when the tests run
// as root (who writes into read-only folders), and gives its exit status.
template <typename F>
int in_child(F body, bool as_nobody) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  // The child leaves through _exit on both paths. It therefore never goes on with the remaining
  // tests, and it runs no destructors of objects copied from the parent, the temporary folder's
  // among them.
  if (child == 0) {
    // The group is changed first, because a process that has given up root may no longer change
    // it. Status 2 tells a failed switch from a failed check, which gives 1.
    if (as_nobody && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    ::_exit(body());
  }
  int status = 0;
  // A child ended by a signal has no exit status, so it gives -1, as a failed fork or wait does.
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(ExportFolder, AReadOnlyParentGetsNothingNew) {
  test_support::TempDir dir;
  const fs::path parent = dir / "locked";
  fs::create_directory(parent);
  // The child may run as another user and has to pass through this folder. Without the execute
  // bits it would also get EACCES, but from the wrong folder, and the test would prove nothing.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  // Everyone may read and enter the folder, but nobody may write to it, not even its owner.
  fs::permissions(parent, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                              fs::perms::others_exec | fs::perms::group_read | fs::perms::group_exec);
  const Export e = sample();
  // An expectation that failed in the child would be recorded only in the child's copy of memory,
  // so the body answers with a status and the parent checks it.
  const int status = in_child(
      [&] {
        auto written = write_all(parent / "export", e);
        return !written.has_value() && written.error().code() == EACCES ? 0 : 1;
      },
      ::geteuid() == 0);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(test_support::names_in(parent).empty());
}

TEST(ExportFolder, ASummaryThatCannotBePrintedCreatesNothing) {
  test_support::TempDir dir;
  Export e = sample();
  // JSON has no form for NaN, so printing the summary fails. The CSV writer would not have stopped
  // it, as decimal gives an empty cell for such a value.
  e.tasks[0].cost_usd = std::numeric_limits<double>::quiet_NaN();
  auto written = write_all(dir / "export", e);
  ASSERT_FALSE(written.has_value());
  EXPECT_NE(written.error().text().find("stats.json"), std::string::npos) << written.error().text();
  // Not even the folder is there, because the summary is printed before the first directory is
  // made.
  EXPECT_TRUE(test_support::names_in(dir.path()).empty());
}

TEST(ExportFolder, AFailedFileTakesTheWholeExportAway) {
  test_support::TempDir dir;
  const fs::path folder = dir / "export";
  // A file bigger than the process may write fails the first CSV part way.
  Export e = sample();
  // Fills the list up to 2000 calls with copies of the first. Its line is over 100 bytes long, so
  // calls.csv would need more than 200000 bytes where 4096 are allowed.
  e.calls.resize(2000, e.calls[0]);
  const int status = in_child(
      [&] {
        ::signal(SIGXFSZ, SIG_IGN);
        // Going over the limit raises SIGXFSZ, which would end the child by default. With the
        // signal ignored, the write fails with EFBIG instead, and write_all has to pass that code
        // on.
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto written = write_all(folder, e);
        return !written.has_value() && written.error().code() == EFBIG ? 0 : 1;
      },
      false);
  EXPECT_EQ(status, 0);
  // calls.csv is the first file and is listed for removal only once written, so here the clean-up
  // has nothing to unlink and relies on rmdir alone. That works only if the failed write left no
  // temporary file in the folder.
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(test_support::names_in(dir.path()).empty());
}

TEST(ExportFolder, SummaryMembersKeepTheirOrderAndTypes) {
  const json::Tree doc = stats_json(sample());
  const json::Tree& task = doc["tasks"][0];
  EXPECT_TRUE(task["started"].is_null());
  EXPECT_EQ(task["approximate"], true);
  EXPECT_EQ(doc["calls"][0]["project_id"], "=1+1");
  EXPECT_EQ(doc["calls"][0]["at"], "2026-03-04T05:06:07.089Z");
  // Checks the stored type too, as a count turned into text or a floating-point number would be a
  // different JSON value for its readers.
  EXPECT_TRUE(doc["calls"][0]["input"].is_number_unsigned());
  std::vector<std::string> keys;
  for (const auto& [key, value] : doc["layers"][0].items()) keys.push_back(key);
  std::vector<std::string> names;
  for (auto name : columns<LayerRow>()) names.emplace_back(name);
  // Ties the JSON keys to the CSV header, in names and in order, without listing them again.
  EXPECT_EQ(keys, names);
}

}  // namespace
}  // namespace usage_stats::exports
