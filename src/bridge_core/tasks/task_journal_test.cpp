/*
 * Builds small journals by hand and checks what replay makes of them, first on strings and then
 * through load_file on disk. History supplies the material: a tasks file's text, two successive
 * changes and the store expected at each stage. A test lets a journal work on that text and
 * compares the outcome, again as text, with the stage it should have reached. A journal's first
 * line must carry the hash of the very text it continues, so the cases that should not apply name
 * another hash or break a line.
 */
#include "bridge_core/tasks/task_journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bridge_core/tasks/task_file.h"
#include "test_support/test_support.h"

namespace bridge_core {
namespace {

namespace bw = bridge_wire;
using test_support::TempDir;
using Outcome = tasks::Replayed::Outcome;

tasks::TaskRecord record(std::string id, std::string prompt = "p") {
  tasks::TaskRecord r;
  r.delivery.id = std::move(id);
  r.delivery.sender = "terminal-1";
  r.delivery.recipient = "terminal-2";
  r.delivery.prompt = std::move(prompt);
  r.session = "s";
  return r;
}

// A tasks file with one task, and two saves after it: a second task, then
// the first one's result.
struct History {
  tasks::TaskStore first;
  tasks::TaskStore after_one;
  tasks::TaskStore after_two;
  std::string file;
  // The first change leads from first to after_one and the second from there to after_two, so they
  // belong in the journal in this order.
  tasks::Change one;
  tasks::Change two;

  History() {
    first.records.push_back(record("t1"));
    file = tasks::to_text(first);
    auto s = first;
    // A zero byte in a prompt must not read as the journal's end.
    s.push(record("t2", std::string("a prompt\nover \"two\" lines, a ") + '\0' + " in it"));
    // written() marks the first change as saved. It has to stand between the two pending_change()
    // calls, so that the second change holds t1's result and not t2 again.
    one = s.pending_change();
    s.written();
    after_one = s;
    s.find_mut("t1")->result = bw::TaskResult{"t1", "terminal-1", "terminal-2", 5, bw::TaskState::Completed, "ok"};
    two = s.pending_change();
    after_two = s;
  }
  std::string journal() const {
    return tasks::follows_line(tasks::file_hash(file)) + tasks::change_line(one) + tasks::change_line(two);
  }
};

TEST(TaskJournal, ItsChangesAreAppliedInOrderAndALineCutShortOrPastTheFirstZeroIsLeftOut) {
  const History h;
  const std::string whole = h.journal();
  // A change line's newline is its last character, so its first 20 characters look like an append
  // that a crash interrupted.
  const std::string cut_short = tasks::change_line(h.one).substr(0, 20);
  const std::string room(4096, '\0');  // reserved by the writer, never written
  // replay cuts at the first zero byte, then after the last newline that is left, and all five
  // journals shrink to the same three lines that way. In the last one the extra change line is
  // complete, but it stands behind 100 zeros and is not looked at.
  for (const std::string& journal : {
           whole,
           whole + cut_short,
           whole + room,
           whole + cut_short + room,
           // A line past a gap: written after the last flush, part of it reached the disk.
           whole + room.substr(0, 100) + tasks::change_line(h.one) + room,
       }) {
    // replay changes the store it is given, so each journal starts from a fresh one.
    auto store = *tasks::from_text(h.file);
    const auto replayed = tasks::replay(journal, tasks::file_hash(h.file), store);
    EXPECT_EQ(replayed.outcome, Outcome::Applied);
    EXPECT_EQ(replayed.changes, 2u);
    EXPECT_EQ(replayed.whole_bytes, whole.size());
    EXPECT_EQ(tasks::to_text(store), tasks::to_text(h.after_two));
  }
  // The prompt in this change has a line break, which JSON escapes; a raw one would split the save
  // into two lines.
  EXPECT_EQ(tasks::change_line(h.one).find('\n'), tasks::change_line(h.one).size() - 1) << "one line per save";
}

TEST(TaskJournal, AJournalThatDoesNotFollowTheFileOrDoesNotReadIsNotAppliedPastThat) {
  const History h;
  const std::string hash = tasks::file_hash(h.file);
  const std::string follows = tasks::follows_line(hash);
  const std::string other = tasks::follows_line(tasks::file_hash("another file"));
  struct Case {
    const char* what;
    std::string journal;
    Outcome outcome;
    size_t changes;
    const tasks::TaskStore* store;
  };
  // Changes before a bad line count and those after it do not: with the first change, a bad line
  // and the second change, the store stops at after_one. A fold's mark in mid-journal is skipped
  // instead, so the changes on both sides of it apply. Stale and Folded differ in the last line
  // alone, which must be a mark with the hash of the file at hand.
  const std::vector<Case> cases = {
      {"nothing yet", "", Outcome::Empty, 0, &h.first},
      {"its first line cut short", follows.substr(0, 10), Outcome::Empty, 0, &h.first},
      {"another file's", other + tasks::change_line(h.one), Outcome::Stale, 0, &h.first},
      {"all in the file already", other + tasks::change_line(h.one) + tasks::folded_line(hash), Outcome::Folded, 0,
       &h.first},
      {"no first line", tasks::change_line(h.one), Outcome::Unreadable, 0, &h.first},
      {"a bad line in the middle", follows + tasks::change_line(h.one) + "{\"change\":{\"removed\":[1]}}\n" +
                                       tasks::change_line(h.two),
       Outcome::Unreadable, 1, &h.after_one},
      {"a second first line", follows + tasks::change_line(h.one) + follows, Outcome::Unreadable, 1, &h.after_one},
      {"two kinds in a line", follows + "{\"follows\":\"" + hash + "\",\"folded\":\"" + hash + "\"}\n",
       Outcome::Unreadable, 0, &h.first},
      {"a fold that stopped before replacing the file",
       follows + tasks::change_line(h.one) + tasks::folded_line("0123456789abcdef") + tasks::change_line(h.two),
       Outcome::Applied, 2, &h.after_two},
  };
  for (const auto& c : cases) {
    auto store = *tasks::from_text(h.file);
    const auto replayed = tasks::replay(c.journal, hash, store);
    EXPECT_EQ(replayed.outcome, c.outcome) << c.what;
    EXPECT_EQ(replayed.changes, c.changes) << c.what;
    // Empty, Applied and Folded are ordinary states with nothing to report.
    EXPECT_EQ(replayed.problem.has_value(), c.outcome == Outcome::Stale || c.outcome == Outcome::Unreadable)
        << c.what;
    EXPECT_EQ(tasks::to_text(store), tasks::to_text(*c.store)) << c.what;
  }
}

TEST(TaskJournal, LoadingMovesAsideAJournalItCannotUseAndRemovesOneAlreadyFolded) {
  const History h;
  TempDir dir;
  const auto path = dir / "w-x.sock.tasks.json";
  // The last extension alone is replaced: .json goes and .tasks stays.
  const auto journal = tasks::journal_path(path);
  EXPECT_EQ(journal.filename(), "w-x.sock.tasks.journal");
  test_support::write_file(path, h.file);

  test_support::write_file(journal, h.journal());
  auto loaded = tasks::load_file(path, 1700000000);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(tasks::to_text(loaded->store), tasks::to_text(h.after_two));
  EXPECT_TRUE(loaded->journal.usable);
  EXPECT_EQ(loaded->journal.whole_bytes, h.journal().size());

  // With no fold's mark at its end, nothing shows that this journal's change is in the file, so it
  // is kept as a copy and not deleted.
  const std::string stale = tasks::follows_line(tasks::file_hash("older")) + tasks::change_line(h.one);
  test_support::write_file(journal, stale);
  loaded = tasks::load_file(path, 1700000000);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(tasks::to_text(loaded->store), h.file);
  EXPECT_FALSE(loaded->journal.usable);
  ASSERT_TRUE(loaded->journal.set_aside && loaded->journal.problem);
  EXPECT_EQ(loaded->journal.set_aside->filename(), "w-x.sock.tasks.journal.unreadable-1700000000.bak");
  EXPECT_EQ(test_support::read_text(*loaded->journal.set_aside), stale);
  EXPECT_FALSE(std::filesystem::exists(journal));

  // The same bytes plus a mark with this file's hash turn Stale into Folded, and the journal goes
  // without a copy.
  test_support::write_file(journal, stale + tasks::folded_line(tasks::file_hash(h.file)));
  loaded = tasks::load_file(path, 1700000000);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_FALSE(loaded->journal.set_aside || loaded->journal.problem);
  EXPECT_FALSE(std::filesystem::exists(journal)) << "everything in it is in the file";

  // An unreadable tasks file takes its journal aside with it.
  test_support::write_file(path, "not json");
  // This journal reads well but follows h.file, whose text was just overwritten; its changes must
  // not land in the empty store, and its bytes are kept in the copy.
  test_support::write_file(journal, h.journal());
  loaded = tasks::load_file(path, 1700000001);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_TRUE(loaded->store.records.empty());
  EXPECT_TRUE(loaded->set_aside && loaded->journal.set_aside);
  EXPECT_EQ(test_support::read_text(*loaded->journal.set_aside), h.journal());
}

}  // namespace
}  // namespace bridge_core
