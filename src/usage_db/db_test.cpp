/*
 * These tests drive the opening of the usage store: creating a new file, bringing files of schema
 * versions 1 to 3 up to version 4, deriving stale values anew, and refusing files that cannot be
 * used. Most build a file in a temporary directory, close it, and then open it again through
 * Db::open, so that what they check has passed through the disk. Files of a lower version come
 * from Db::setup with that version as its target, and raw SQL then puts in the rows or texts such
 * a file would hold. Results are read through the store's own connection, through a plain
 * connection that runs no migration, or by the sqlite3 program.
 */
#include "usage_db/db.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/sys/shell_output.h"
#include "platform/json/json.h"
#include "test_support/test_support.h"
#include "usage_db/internal/stored_call.h"
#include "usage_db/testing/store.h"

namespace usage_db {
namespace {

namespace facts = usage_stats::facts;
using testing::query;
using testing::Rows;
using testing::scalar;
using testing::test_day;

// The sqlite3 program's answer, so that the file is judged by a reader
// other than the store itself.
std::string sqlite3_says(const std::filesystem::path& path, const std::string& sql) {
  // The path stands in single quotes and the SQL in double quotes, so a path must hold no single
  // quote, and SQL no double quote, dollar sign or backquote. Input from /dev/null keeps sqlite3
  // from waiting for more statements, and the joined error output makes a failure show up in the
  // compared text.
  std::string command = "sqlite3 '" + path.string() + "' \"" + sql + "\" </dev/null 2>&1";
  auto run = sys::shell_output(command);
  if (!run) return "popen failed";
  // Trailing newlines go, so a one-row answer equals its plain text, and a statement that prints
  // nothing gives an empty string.
  std::string out = std::move(run->output);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

Db open_at(const std::filesystem::path& path) {
  auto db = Db::open(path, test_day);
  EXPECT_TRUE(db.has_value()) << db.error().text();
  return std::move(*db);
}

// A store made by this build's own steps up to `version`, as an older build
// would have left it.
void make_at_version(const std::filesystem::path& path, int64_t version) {
  // A failed ASSERT ends only this helper, not the test that called it. The connection moves into
  // the Db and closes with it on return, so the caller finds the file closed.
  auto conn = sqlite::Connection::open(path);
  ASSERT_TRUE(conn);
  auto db = Db::setup(std::move(*conn), test_day, version);
  ASSERT_TRUE(db) << db.error().text();
}

// Ordering by cid gives the columns in table order, so back() is the column added last.
Rows columns_of(Db& db, const char* table) {
  return query(db.connection(), std::string("SELECT name FROM pragma_table_info('") + table + "') ORDER BY cid");
}

TEST(StatisticsDatabase, AMissingPathGivesANewStoreAtTheCurrentSchema) {
  test_support::TempDir dir;
  auto path = dir / "stats.sqlite";
  {
    // The block closes the store before the sqlite3 program looks at the file.
    Db db = open_at(path);
    EXPECT_EQ(*db.schema_version(), 4);
    // Ordering by rowid follows the schema's own entries instead of the names, so the order of the
    // tables is part of what is expected.
    EXPECT_EQ(query(db.connection(), "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid"),
              (Rows{"meta", "hosts", "enabled_periods", "projects", "facts", "calls", "dirty", "tasks",
                    "tasks_rolled", "layers", "daily"}));
    // Names beginning with sqlite_ belong to SQLite itself, such as the automatic indexes behind
    // primary keys, and are left out.
    EXPECT_EQ(query(db.connection(),
                    "SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_%' ORDER BY name"),
              (Rows{"calls_peer", "calls_project", "calls_session", "calls_task", "calls_time", "facts_peer",
                    "facts_session", "facts_type", "tasks_project", "tasks_started", "tasks_unstarted"}));
    EXPECT_EQ(columns_of(db, "hosts"),
              (Rows{"host_id", "spool_id", "last_seq", "last_pull_ms", "name", "logs_off", "hub"}));
    EXPECT_EQ(columns_of(db, "layers").back(), "merge_commit");
    // Synchronous and foreign_keys are settings of a connection, not of the file, so only the
    // store's own connection can tell them. Journal mode and auto-vacuum are kept in the file,
    // which is why another program can check them below.
    EXPECT_EQ(scalar(db.connection(), "PRAGMA synchronous"), "2");  // FULL
    EXPECT_EQ(scalar(db.connection(), "PRAGMA foreign_keys"), "1");
  }
  EXPECT_EQ(sqlite3_says(path, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(sqlite3_says(path, "PRAGMA auto_vacuum"), "2");  // INCREMENTAL
  EXPECT_EQ(sqlite3_says(path, "SELECT value, typeof(value) FROM meta WHERE key = 'schema_version'"), "4|text");
}

TEST(StatisticsDatabase, ReopeningRunsNoStepAndKeepsTheData) {
  test_support::TempDir dir;
  auto path = dir / "stats.sqlite";
  {
    Db db = open_at(path);
    ASSERT_TRUE(db.note_host("h1", "laptop", false, "local"));
    ASSERT_TRUE(db.set_meta("schema_version", "04"));  // read as 4, written back plainly
  }
  Db db = open_at(path);
  // The text changes from "04" to "4", which shows that the version is recorded again even when
  // the file is already at the target.
  EXPECT_EQ(scalar(db.connection(), "SELECT value FROM meta WHERE key = 'schema_version'"), "4");
  EXPECT_EQ(query(db.connection(), "SELECT host_id, name, hub FROM hosts"), (Rows{"h1|laptop|local"}));
}

TEST(StatisticsDatabase, AVersionOneFileGainsTheHostColumnsThenTheMergeCommit) {
  test_support::TempDir dir;
  auto path = dir / "stats.sqlite";
  make_at_version(path, 1);
  {
    // A plain connection is needed here, as Db::open would migrate the file before the rows are
    // in.
    auto conn = sqlite::Connection::open(path);
    ASSERT_TRUE(conn->exec("INSERT INTO hosts (host_id, spool_id, last_seq) VALUES ('h1', 'sp', 7), ('h2', '', 0);"
                           "INSERT INTO layers (project_id, layer_id, kind) VALUES ('p', 'l', 'task')"));
    // Confirms that the file really is at version 1 and lacks the three columns; otherwise the
    // checks after opening could pass without any step having run.
    EXPECT_EQ(scalar(*conn, "SELECT value FROM meta WHERE key = 'schema_version'"), "1");
    EXPECT_EQ(query(*conn, "SELECT name FROM pragma_table_info('hosts') WHERE name IN ('name', 'logs_off', 'hub')"),
              Rows{});
  }
  Db db = open_at(path);
  EXPECT_EQ(*db.schema_version(), 4);
  // Rows that were there before the step get 0 for the flag and NULL for name and hub, while their
  // cursor values stay.
  EXPECT_EQ(query(db.connection(), "SELECT host_id, spool_id, last_seq, name, logs_off, hub FROM hosts ORDER BY 1"),
            (Rows{"h1|sp|7|NULL|0|NULL", "h2||0|NULL|0|NULL"}));
  EXPECT_EQ(query(db.connection(), "SELECT layer_id, merge_commit FROM layers"), (Rows{"l|NULL"}));
}

TEST(StatisticsDatabase, AVersionTwoFileGainsOnlyTheMergeCommit) {
  test_support::TempDir dir;
  auto path = dir / "stats.sqlite";
  make_at_version(path, 2);
  {
    auto conn = sqlite::Connection::open(path);
    // The flag is 1 because the step from version 1 gives existing rows 0, so a reset of the
    // column would show.
    ASSERT_TRUE(conn->exec("INSERT INTO hosts (host_id, spool_id, last_seq, name, logs_off, hub) "
                           "VALUES ('h1', 'sp', 7, 'box', 1, 'ssh:box')"));
    EXPECT_EQ(query(*conn, "SELECT name FROM pragma_table_info('layers') WHERE name = 'merge_commit'"), Rows{});
  }
  Db db = open_at(path);
  EXPECT_EQ(*db.schema_version(), 4);
  EXPECT_EQ(query(db.connection(), "SELECT host_id, name, logs_off, hub FROM hosts"), (Rows{"h1|box|1|ssh:box"}));
  EXPECT_EQ(columns_of(db, "layers").back(), "merge_commit");
}

// Older builds kept the whole call in a row's `fact` text. Such rows stay
// as they are, are derived and merged as before, and a merge writes them anew.
TEST(StatisticsDatabase, AVersionThreeFileKeepsItsWholeCallTextsAndTheirCalls) {
  test_support::TempDir dir;
  auto path = dir / "stats.sqlite";
  make_at_version(path, 3);
  facts::Call call = testing::call("k1", 10);
  // These optional fields are filled so that the comparison at the end shows whether a merge and a
  // rewrite of the row keep them.
  call.agent_version = "2.1.0";
  call.stop_reason = "end_turn";
  call.cwd = "/work/app";
  call.tool_calls = 2;
  const std::string whole = json::write(call);
  {
    // This opening already migrates the file to version 4. The block then swaps in the whole call
    // text and sets the version back to 3, so the next opening runs the last step over a row of
    // the older form. No derive() follows the ingest, so its dirty marks are still there for that
    // opening to work off.
    Db db = open_at(path);
    ASSERT_TRUE(db.enable(0));
    ASSERT_TRUE(db.ingest_deferred("h1", "sp1", testing::lines({call}), 100));
    auto st = db.connection().prepare("UPDATE calls SET fact = ? WHERE key = 'k1'");
    ASSERT_TRUE(st && st->bind(1, whole).run());
    ASSERT_TRUE(db.set_meta("schema_version", "3"));
  }
  Db db = open_at(path);
  EXPECT_EQ(*db.schema_version(), 4);
  EXPECT_EQ(scalar(db.connection(), "SELECT fact FROM calls"), whole);
  EXPECT_EQ(scalar(db.connection(), "SELECT count(*) FROM dirty"), "0");  // derived on opening
  // The same call again is known; with more output it is merged.
  EXPECT_EQ(db.ingest_deferred("h1", "sp2", testing::lines({call}), 200)->known, 1u);
  // Only the output count differs, so the batch counts as stored, not as known.
  facts::Call more = call;
  more.counts.output = 90;
  EXPECT_EQ(db.ingest_deferred("h1", "sp3", testing::lines({more}), 300)->stored, 1u);
  // The 0 in the last column says that the merged row's text no longer begins like a whole call,
  // while the output of 90 and the 2 tool calls are read from their own columns.
  EXPECT_EQ(query(db.connection(), "SELECT key, output, tool_calls, fact LIKE '{\"key\":%' FROM calls"),
            (Rows{"k1|90|2|0"}));
  EXPECT_EQ(db.ingest_deferred("h1", "sp4", testing::lines({more}), 400)->known, 1u);
  auto st = db.connection().prepare("SELECT " + std::string(internal::kStoredCallColumns) + " FROM calls");
  ASSERT_TRUE(st && *st->step());
  // Reading the row back must give the complete call, whether a field is kept in a column or in
  // the text.
  EXPECT_EQ(internal::read_stored_call(*st, 0), more);
}

// A store an older build derived: its B calls made during a task the
// bridge typed in were counted to a conversation of their own, and its task
// reads no result. Opened by this build, every call and task row is derived
// anew from the facts it kept; nothing is lost, and it opens once more
// without being derived again.
TEST(StatisticsDatabase, AStoreDerivedByOlderRulesIsDerivedAnewWhenOpened) {
  test_support::TempDir dir;
  auto path = dir / "stats.sqlite";
  const std::string b = "w:c:2";
  {
    Db db = open_at(path);
    ASSERT_TRUE(db.enable(0));
    // The task is delivered to peer b at 1000 and has its result at 3000. A direct prompt falls in
    // at 1300 and the call at 2000, so the call could be counted to the task or to a conversation
    // started by the prompt, whose key would be "direct:w:c:2:1300".
    auto delivered = testing::task_event("t1", "w:c:1", b, 1000);
    delivered.event = facts::TaskEventKind::Delivered;
    auto result = testing::task_event("t1", "w:c:1", b, 3000);
    result.event = facts::TaskEventKind::Result;
    result.state = facts::TaskState::Done;
    facts::Call call = testing::call("k1", 2000);
    ASSERT_TRUE(db.ingest_deferred(
        "h1", "sp1",
        testing::lines({testing::peer(b), testing::binding(b, call.session, 0), delivered,
                        facts::Prompt{b, 1300, facts::PromptKind::Direct, std::nullopt}, result, call}),
        100));
    ASSERT_TRUE(db.derive());
    // The current rules must give the task before the rows are overwritten, or the check after
    // reopening would prove nothing.
    ASSERT_EQ(scalar(db.connection(), "SELECT task_key FROM calls"), "w:c@base/t1");
    // As the older build left it.
    ASSERT_TRUE(db.connection().exec(
        "UPDATE calls SET task_key = 'direct:w:c:2:1300', class = 'direct'; "
        "UPDATE tasks SET status = 'no_result' WHERE task_key = 'w:c@base/t1'; "
        "DELETE FROM meta WHERE key = 'attribution_rules'"));
  }
  // The deleted attribution_rules value is what marks the derived rows as outdated, and this
  // opening has to replace both the call's task and the task's status.
  Db db = open_at(path);
  EXPECT_EQ(*db.schema_version(), 4);
  EXPECT_EQ(query(db.connection(), "SELECT key, task_key, class FROM calls"), (Rows{"k1|w:c@base/t1|ok"}));
  EXPECT_EQ(scalar(db.connection(), "SELECT status FROM tasks WHERE task_key = 'w:c@base/t1'"), "done");
  EXPECT_EQ(scalar(db.connection(), "SELECT count(*) FROM facts"), "5");  // the call is in calls
  EXPECT_EQ(scalar(db.connection(), "SELECT value FROM meta WHERE key = 'attribution_rules'"), "2");
  EXPECT_EQ(scalar(db.connection(), "SELECT count(*) FROM dirty"), "0");
}

TEST(StatisticsDatabase, ANewerFileIsRefusedAndLeftUnchanged) {
  test_support::TempDir dir;
  auto path = dir / "stats.sqlite";
  // Made by the sqlite3 program in its own journal mode, which the store's
  // pragmas would change if they ran.
  ASSERT_EQ(sqlite3_says(path, "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL); "
                               "INSERT INTO meta VALUES ('schema_version', '5');"),
            "");
  // The bytes are taken before opening and compared afterwards, which catches any write; switching
  // to WAL alone would change the file header.
  std::string before = test_support::read_text(path);
  ASSERT_FALSE(before.empty());
  auto db = Db::open(path, test_day);
  ASSERT_FALSE(db);
  ASSERT_TRUE(db.error().is<Error::NewerSchema>());
  EXPECT_EQ(std::get<Error::NewerSchema>(db.error().what).found, 5);
  EXPECT_EQ(db.error().text(),
            "the usage statistics were written by a newer Korvale (schema 5); this one reads up to 4");
  EXPECT_EQ(test_support::read_text(path), before);
  EXPECT_EQ(sqlite3_says(path, "PRAGMA journal_mode"), "delete");
}

TEST(StatisticsDatabase, AMetaTableWithoutAVersionFailsItsFirstStepAndChangesNothing) {
  test_support::TempDir dir;
  auto path = dir / "stats.sqlite";
  make_at_version(path, 3);
  {
    auto conn = sqlite::Connection::open(path);
    // Without a version the file reads as version 0, so migration begins with the step that
    // creates the meta table, and that fails because the table exists. The late_calls row is there
    // to show that the failed transaction left the table as it was.
    ASSERT_TRUE(conn->exec("DELETE FROM meta; INSERT INTO meta VALUES ('late_calls', '4')"));
  }
  auto db = Db::open(path, test_day);
  ASSERT_FALSE(db);
  ASSERT_TRUE(db.error().is<Error::Database>());
  EXPECT_EQ(db.error().text(), "usage statistics database: table meta already exists");
  auto conn = sqlite::Connection::open(path);
  EXPECT_EQ(query(*conn, "SELECT key, value FROM meta"), (Rows{"late_calls|4"}));
}

TEST(StatisticsDatabase, AFileThatIsNoDatabaseFailsToOpen) {
  test_support::TempDir dir;
  auto path = dir / "stats.sqlite";
  // SQLite checks the header when it first reads the file, not when it opens it, so the error
  // comes from a later statement.
  test_support::write_file(path, std::string(4096, 'x'));
  auto db = Db::open(path, test_day);
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().text(), "usage statistics database: file is not a database");
}

// A value counts only when the whole text is one optional sign followed by digits and fits a
// signed 64-bit integer. "+7" gives 7, but " 7" gives 0, and 9223372036854775808 is one past the
// maximum and gives 0, while the same digits with a minus are exactly the minimum.
TEST(StatisticsDatabase, MetaNumbersReadOnlyPlainDecimals) {
  testing::TempStore store;
  struct Case {
    const char* text;
    int64_t value;
  } cases[] = {
      {"+7", 7},  {"-5", -5},   {"0", 0},   {"", 0},     {"+", 0},      {"-", 0},
      {" 7", 0},  {"7 ", 0},    {"0x1f", 0}, {"12ab", 0}, {"+-3", 0},    {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", 0}, {"-9223372036854775808", INT64_MIN},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(store.db.set_meta("n", c.text));
    EXPECT_EQ(*store.db.meta_i64("n"), c.value) << "'" << c.text << "'";
  }
  // A result of 0 does not tell a stored zero from a missing or unreadable value; meta() does, as
  // it gives nullopt for a missing key.
  EXPECT_EQ(*store.db.meta_i64("absent"), 0);
  EXPECT_EQ(*store.db.meta("absent"), std::nullopt);
}

}  // namespace
}  // namespace usage_db
