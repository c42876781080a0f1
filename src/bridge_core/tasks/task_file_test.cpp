/*
 * Checks that a task store survives being written as JSON and read back, both through a running
 * bridge and by direct calls. One test ends a bridge, hands its saved tasks to a second one and
 * asks that one about them. Another compares the text form with what went in, and the last feeds
 * load_file damaged and missing files. The tests share no state; those that touch the disk use a
 * TempDir of their own.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "bridge_core/tasks/task_file.h"
#include "bridge_core/testing/layer.h"
#include "test_support/test_support.h"

namespace bridge_core {
namespace {

using bridge_core_testing::agent;
using bridge_core_testing::alice_and_bob;
using bridge_core_testing::error_text;
using bridge_core_testing::Layer;
using bridge_core_testing::peer_edge;
using bridge_core_testing::topology;
using test_support::TempDir;
using Cmd = bw::WireCommand;

TEST(TaskFile, ANewBridgeOnTheSameFileListsTheOldTaskAndRefusesToFinishIt) {
  TempDir dir;
  const auto path = dir / "bridge" / "w-x.sock.tasks.json";
  std::string id;
  {
    // The inner block ends the first bridge before the file is read, so what the second one knows
    // of the task can come from the file alone; id is declared outside to outlive it.
    Layer before(alice_and_bob(), "1a");
    id = before.send(1, "Bob", "Survive a restart.");
    ASSERT_TRUE(tasks::save_file(path, before.bridge.tasks()));
  }
  auto loaded = tasks::load_file(path, 0);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_FALSE(loaded->problem.has_value());
  loaded->store.resume("2b");
  Layer after(alice_and_bob(), "unused");
  // The new Bridge takes the place of the one the Layer built for the run "unused". The loaded
  // store is moved into it and must not be read through loaded again, and both peers get their
  // tokens on the new object.
  after.bridge = Bridge("w-x.sock", alice_and_bob(), std::move(loaded->store));
  after.bridge.set_token(1, bridge_core_testing::token_for(1));
  after.bridge.set_token(2, bridge_core_testing::token_for(2));

  const auto listed = after.answer(1, Cmd::Tasks{});
  ASSERT_EQ(listed.get_if<bw::WireResponse::Tasks>()->tasks.size(), 1u);
  EXPECT_EQ(listed.get_if<bw::WireResponse::Tasks>()->tasks[0].delivery.id, id);
  EXPECT_EQ(error_text(after.answer(2, Cmd::SubmitResult{id, "done", false})),
            "not_found: task " + id + " belongs to a previous Korvale session and is gone; do not retry this id");
  EXPECT_EQ(after.send(1, "Bob", "New run."), "task-2b-1");
}

TEST(TaskFile, TheFileHoldsAllFourListsInTheirOrderAndReadsBackTheSame) {
  tasks::TaskStore store;
  store.resume("s");
  EXPECT_EQ(tasks::to_text(store), "{\n  \"records\": [],\n  \"outbox\": [],\n  \"inbox\": [],\n  \"requests\": []\n}");

  tasks::TaskRecord r;
  r.delivery.id = "task-s-1";
  r.delivery.sender = "terminal-1";
  r.delivery.recipient = "terminal-2";
  r.delivery.prompt = "p";
  r.session = "s";
  store.records.push_back(r);
  // push_back copied r, so the changes below reach the second record and not the first: the text
  // then holds forwarded_to once, and find and rfind meet at the same position.
  r.delivery.id = "task-s-2";
  r.forwarded_to = "m2";
  r.cancel_reason = tasks::CancelReason::Budget;
  r.session_ended_reported = true;
  store.records.push_back(r);
  store.inbox = {"m2/task-x-1"};
  store.requests.push_back({"req-x-1", "m2", 5, Cmd::NoteRead{"note-3"}, "s"});
  store.outbox.push_back({"task-s-2", "m2", 4, hw::forwarded::Task{r.delivery, 3}});

  const std::string text = tasks::to_text(store);
  EXPECT_EQ(text.find("forwarded_to"), text.rfind("forwarded_to")) << "written only when set";
  auto back = tasks::from_text(text);
  ASSERT_TRUE(back) << back.error().text();
  // The text carries the four lists but not the store's session, so it is set by hand before the
  // whole stores are compared.
  back->session = "s";
  EXPECT_EQ(*back, store);
  // Missing lists read as empty; an unknown cancel reason spoils the whole file.
  EXPECT_TRUE(tasks::from_text("{\"records\":[]}"));
  EXPECT_FALSE(tasks::from_text(
      R"({"records":[{"delivery":{"id":"t","sender":"a","recipient":"b","created_at_ms":0,"state":"pending",)"
      R"("prompt":"p"},"session":"s","cancel_reason":"bored"}]})"));
}

TEST(TaskFile, AnUnreadableFileIsMovedAsideBeforeAnythingIsSavedOverIt) {
  TempDir dir;
  const auto path = dir / "w-x.sock.tasks.json";
  test_support::write_file(path, "{\"records\": [ {\"delivery\": 1");
  auto loaded = tasks::load_file(path, 1700000000);
  // Bad content is not a failure of load_file: it still answers, with an empty store, the problem
  // and the path of the copy it set aside.
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_TRUE(loaded->store.records.empty());
  ASSERT_TRUE(loaded->problem.has_value());
  ASSERT_TRUE(loaded->set_aside.has_value());
  EXPECT_EQ(loaded->set_aside->filename(), "w-x.sock.tasks.json.unreadable-1700000000.bak");
  EXPECT_EQ(test_support::read_text(*loaded->set_aside), "{\"records\": [ {\"delivery\": 1");
  ASSERT_TRUE(tasks::save_file(path, loaded->store));

  // A second bad file in the same second does not replace the first copy.
  test_support::write_file(path, "not json");
  auto again = tasks::load_file(path, 1700000000);
  ASSERT_TRUE(again && again->set_aside);
  EXPECT_NE(*again->set_aside, *loaded->set_aside);
  EXPECT_EQ(test_support::read_text(*loaded->set_aside), "{\"records\": [ {\"delivery\": 1");
  EXPECT_EQ(test_support::read_text(*again->set_aside), "not json");

  // A file that does not exist is no problem either, and leaves nothing to set aside.
  auto missing = tasks::load_file(dir / "none.tasks.json", 0);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->problem || missing->set_aside);
}

}  // namespace
}  // namespace bridge_core
