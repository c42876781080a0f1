/*
 * Runs the connection, its statement cache and its transactions against real SQLite files, each
 * test in a temporary folder of its own. Results are read back through SQL or the file system, so
 * a check covers the whole path from open through bind and step to the end of a handle. Inner
 * blocks set the moment at which a handle ends, and the checks after them rely on it.
 */
#include "usage_db/sqlite/connection.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_support/test_support.h"

namespace usage_db::sqlite {
namespace {

// The streamed error text is evaluated only when the check fails, so error() is not read on a
// connection that opened.
Connection open_in(const test_support::TempDir& dir, const char* name = "t.sqlite") {
  auto conn = Connection::open(dir / name);
  EXPECT_TRUE(conn.has_value()) << conn.error().text();
  return std::move(*conn);
}

int64_t count(Connection& conn) {
  auto st = conn.prepare("SELECT count(*) FROM t");
  EXPECT_TRUE(st && *st->step());
  return st->int64(0);
}

TEST(SqliteConnection, ANameThatLooksLikeAUriIsAPlainFile) {
  test_support::TempDir dir;
  // As a URI this would open an in-memory database read-only.
  const char* name = "file:stats.sqlite?mode=memory&immutable=1";
  {
    Connection conn = open_in(dir, name);
    ASSERT_TRUE(conn.exec("CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1)"));
  }
  // Had the name been taken as a URI, no file of this literal name would exist and the row would
  // have gone with the first connection.
  EXPECT_TRUE(std::filesystem::exists(dir / name));
  Connection again = open_in(dir, name);
  EXPECT_EQ(count(again), 1);
}

// A new database and the -wal and -shm files beside it are their owner's
// only from the start, whatever the umask, and an existing file keeps the
// mode it has.
TEST(SqliteConnection, ANewFileAndItsJournalsArePrivate) {
  namespace fs = std::filesystem;
  // Under 022 a file made with SQLite's default mode would be readable by group and others, so the
  // owner-only mode below must come from open() itself.
  const test_support::ScopedUmask umask(022);
  test_support::TempDir dir;
  {
    Connection conn = open_in(dir);
    ASSERT_TRUE(conn.exec("PRAGMA journal_mode = WAL; CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1)"));
    // Checked while the connection is still open: SQLite removes the -wal and -shm files when the
    // last connection closes cleanly.
    for (const char* name : {"t.sqlite", "t.sqlite-wal", "t.sqlite-shm"}) {
      ASSERT_TRUE(fs::exists(dir / name)) << name;
      EXPECT_EQ(fs::status(dir / name).permissions() & fs::perms::mask, fs::perms::owner_read | fs::perms::owner_write)
          << name;
    }
    EXPECT_EQ(count(conn), 1);
  }
  // The file is there before open(), so its exclusive create fails and leaves the mode alone;
  // SQLite takes the empty file as a new database.
  test_support::write_file(dir / "shared.sqlite", "");
  fs::permissions(dir / "shared.sqlite", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  Connection shared = open_in(dir, "shared.sqlite");
  ASSERT_TRUE(shared.exec("CREATE TABLE t (a INTEGER)"));
  EXPECT_EQ(fs::status(dir / "shared.sqlite").permissions() & fs::perms::mask,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// Missing parent folders are not created. Creating the private file fails without a report, and
// the error comes from SQLite's own open.
TEST(SqliteConnection, AMissingFolderFailsWithSqlitesText) {
  test_support::TempDir dir;
  auto conn = Connection::open(dir / "no" / "such" / "t.sqlite");
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error().text(), "unable to open database file");
}

TEST(SqliteConnection, TheCacheHandsOutOneStatementPerTextAndAFreshOneWhenItIsOut) {
  test_support::TempDir dir;
  Connection conn = open_in(dir);
  ASSERT_TRUE(conn.exec("CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1), (2), (3)"));
  const char* sql = "SELECT a FROM t ORDER BY a";
  {
    auto outer = conn.cached(sql);
    ASSERT_TRUE(outer && *outer->step());
    EXPECT_EQ(outer->int64(0), 1);
    // The same text while the first is mid-way: a statement of its own,
    // which does not disturb the first.
    auto inner = conn.cached(sql);
    ASSERT_TRUE(inner && *inner->step());
    EXPECT_EQ(inner->int64(0), 1);
    // Moves to 2 because the inner query has its own cursor; a shared statement would have moved
    // on from the inner step instead.
    ASSERT_TRUE(*outer->step());
    EXPECT_EQ(outer->int64(0), 2);
  }
  // Back in the cache, reset: it starts from the first row again.
  auto again = conn.cached(sql);
  ASSERT_TRUE(again && *again->step());
  EXPECT_EQ(again->int64(0), 1);
}

TEST(SqliteConnection, BindingsAreClearedWhenACachedStatementGoesBack) {
  test_support::TempDir dir;
  Connection conn = open_in(dir);
  ASSERT_TRUE(conn.exec("CREATE TABLE t (a INTEGER)"));
  {
    auto st = conn.cached("INSERT INTO t VALUES (?)");
    ASSERT_TRUE(st->bind(1, int64_t{7}).run());
  }
  auto st = conn.cached("INSERT INTO t VALUES (?)");
  // Nothing is bound here, so the parameter is NULL. Had the earlier 7 been kept, the count of
  // NULL rows below would be 0.
  ASSERT_TRUE(st->run());
  auto rows = conn.prepare("SELECT count(*) FROM t WHERE a IS NULL");
  ASSERT_TRUE(*rows->step());
  EXPECT_EQ(rows->int64(0), 1);
}

TEST(SqliteConnection, ABadBindShowsAtTheStep) {
  test_support::TempDir dir;
  Connection conn = open_in(dir);
  auto st = conn.prepare("SELECT ?");
  // The SQL has one parameter, so index 2 is refused; bind returns the statement as usual and step
  // reports the kept code.
  auto row = st->bind(2, int64_t{1}).step();
  ASSERT_FALSE(row);
  EXPECT_EQ(row.error().text(), "column index out of range");
}

TEST(SqliteTransaction, EndingWithoutCommitRollsBack) {
  test_support::TempDir dir;
  Connection conn = open_in(dir);
  ASSERT_TRUE(conn.exec("CREATE TABLE t (a INTEGER)"));
  {
    auto tx = Transaction::begin(conn);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(conn.exec("INSERT INTO t VALUES (1)"));
  }
  EXPECT_FALSE(conn.in_transaction());
  EXPECT_EQ(count(conn), 0);
  {
    auto tx = Transaction::begin(conn);
    ASSERT_TRUE(conn.exec("INSERT INTO t VALUES (1)"));
    ASSERT_TRUE(tx->commit());
  }
  EXPECT_EQ(count(conn), 1);
}

TEST(SqliteTransaction, AFailedCommitIsRolledBack) {
  test_support::TempDir dir;
  Connection conn = open_in(dir);
  ASSERT_TRUE(conn.exec("PRAGMA foreign_keys = ON; CREATE TABLE p (id INTEGER PRIMARY KEY); "
                        "CREATE TABLE c (p INTEGER REFERENCES p (id) DEFERRABLE INITIALLY DEFERRED)"));
  auto tx = Transaction::begin(conn);
  // No row 5 exists in p, yet the insert passes: the deferred constraint is checked at COMMIT,
  // which then fails and leaves the transaction open for commit() to roll back.
  ASSERT_TRUE(conn.exec("INSERT INTO c VALUES (5)"));
  auto done = tx->commit();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().text(), "FOREIGN KEY constraint failed");
  EXPECT_FALSE(conn.in_transaction());
}

}  // namespace
}  // namespace usage_db::sqlite
