// The records reader against terminal records as the host client hands
// them over: what reaches a terminal's view, and what the end of the
// stream tells the worker.
#include <gtest/gtest.h>

#include <thread>

#include "korvale-desktop/machines/terminal_hub/hub_inner.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/machines/terminal_hub/worker.h"
#include "korvale-desktop/testing/hub_fixtures.h"
#include "platform/base64/base64.h"
#include "test_support/test_support.h"

namespace korvale_desktop::machines::terminal_hub {
namespace {

namespace terminal = host_wire::terminal;
using korvale_desktop::testing::WakeCounter;
using test_support::wait_until;

// The final BEL ends the escape sequence and is not a bell; a test that wants a ring adds its own
// \a.
std::string clipboard_store(std::string_view text) { return "\x1b]52;c;" + base64::encode(text) + "\x07"; }

// Sequences start at 1 in every batch, so a test that needs a continuing stream sets them by hand
// afterwards.
terminal::TerminalRecords batch(std::uint64_t id, std::vector<terminal::TerminalEvent> events, bool replay = false) {
  terminal::TerminalRecords records;
  records.terminal_id = id;
  records.replay = replay;
  std::uint64_t sequence = 1;
  for (auto& event : events) records.items.push_back({sequence++, std::move(event)});
  return records;
}

terminal::TerminalEvent output(std::string_view bytes) { return terminal::event::Output{host_wire::Bytes(bytes)}; }

// A hub with one view (terminal 7, 20x5) and its records reader running.
struct ReaderRig {
  // Declared ahead of the hub, which is built with its callback, and therefore also destroyed
  // after it.
  WakeCounter wakes;
  std::pair<TerminalHub, JobReceiver> made = TerminalHub::inner("/nowhere", "desk", wakes.callback());
  TerminalHub& hub = made.first;
  JobReceiver& jobs = made.second;
  SharedView view = make_view(terminal::status::Running{}, 7, 20, 5);
  std::shared_ptr<sys::Channel<terminal::TerminalRecords>> channel =
      std::make_shared<sys::Channel<terminal::TerminalRecords>>();
  std::thread reader;

  explicit ReaderRig(bool with_job_sender = true) {
    std::optional<JobChannel> sender;
    if (with_job_sender) sender = *shared(hub).jobs.copy();
    // The reader looks views up by terminal id alone; this entry gives the hub the same view under
    // its peer key.
    shared(hub).views.with([&](auto& views) { views["w:c:1"] = view; });
    shared(hub).views_by_id.with([&](auto& views) { views[7] = view; });
    // The generation is read here, on the test's thread, before the reader starts. A test that
    // raises it later is thus sure to look like a newer connection to the reader.
    reader = std::thread([this, sender, generation = shared(hub).generation.load()] {
      read_records(host_client::Receiver<terminal::TerminalRecords>(channel), sender, state_of(hub), generation);
    });
  }
  // Closing the channel is what lets read_records return; a join without it would wait forever.
  // Some tests join the reader themselves, hence the check.
  ~ReaderRig() {
    channel->close();
    if (reader.joinable()) reader.join();
  }

  // Sends the batch and waits until the reader has applied it (its wake).
  void apply(terminal::TerminalRecords records) {
    // Counted before the send, since the reader may have applied the batch and woken before the
    // next line runs.
    const int before = wakes.value();
    channel->send(std::move(records));
    ASSERT_TRUE(wait_until([&] { return wakes.value() > before; }));
  }
};

TEST(TermRecords, LiveOutputRingsAndStoresClipboardOnlyForTheFocusedTerminal) {
  ReaderRig rig;
  rig.apply(batch(7, {output("hi\a" + clipboard_store("first"))}));
  {
    // The block releases the view before the next batch is sent; the reader needs the same lock,
    // and holding it would leave apply waiting for a wake.
    auto v = rig.view->lock();
    EXPECT_EQ(v->model.screen_text(), "hi");
    EXPECT_TRUE(v->bell_at.has_value());
    EXPECT_FALSE(v->clipboard) << "an unfocused terminal stores no clipboard text";
    EXPECT_TRUE(v->dirty);
    v->focused = true;
  }
  // Two stores in one batch: the later text wins. The BEL that ends the title must not disturb it.
  rig.apply(batch(7, {output(clipboard_store("one")), output(clipboard_store("two") + "\x1b]0;title\x07")}));
  EXPECT_EQ(rig.view->lock()->clipboard, "two");

  // Cleared first, so that "two" left from the previous batch can't be mistaken for the oversized
  // text.
  rig.view->lock()->clipboard.reset();
  // 600 * 1024 is 614400 bytes of text. The limit applies to the decoded text, not to its longer
  // base64 form.
  rig.apply(batch(7, {output(clipboard_store(std::string(600 * 1024, 'x')))}));
  EXPECT_FALSE(rig.view->lock()->clipboard) << "above the cap";
}

TEST(TermRecords, ReplayAdvancesTheModelButRingsNothingAndStoresNothing) {
  ReaderRig rig;
  const auto sent = std::chrono::steady_clock::now();
  {
    auto v = rig.view->lock();
    v->focused = true;
    v->pending_input = sent;
  }
  // The text reaches the screen, so the batch was really parsed; just the bell and the clipboard
  // store are held back.
  rig.apply(batch(7, {output("old\a" + clipboard_store("kept?"))}, /*replay=*/true));
  auto v = rig.view->lock();
  EXPECT_EQ(v->model.screen_text(), "old");
  EXPECT_FALSE(v->bell_at);
  EXPECT_FALSE(v->clipboard);
  EXPECT_FALSE(v->pending_input);
  // The time of the typing moves over unchanged, even though a replay answered it.
  EXPECT_EQ(v->answered_input, sent);
}

TEST(TermRecords, ResizeExitAndGapRecordsChangeTheView) {
  ReaderRig rig;
  rig.view->lock()->dirty = false;
  // A bell as a record of its own, with no output bytes to draw.
  rig.apply(batch(7, {terminal::event::Bell{}}));
  EXPECT_TRUE(rig.view->lock()->dirty) << "a batch without output still counts";

  rig.apply(batch(7, {terminal::event::Resized{20, 5}}));
  EXPECT_EQ(rig.view->lock()->model.columns(), 20);
  // Three kinds of record in one batch, to show that each leaves its mark and that the view's
  // copied size agrees with the model's.
  rig.apply(batch(7, {terminal::event::Resized{30, 8}, terminal::event::Gap{5, false},
                      terminal::event::Exited{terminal::status::Completed{3}}}));
  auto v = rig.view->lock();
  EXPECT_EQ(v->columns, 30);
  EXPECT_EQ(v->rows, 8);
  EXPECT_EQ(v->model.columns(), 30);
  EXPECT_EQ(v->model.screen_lines(), 8);
  EXPECT_TRUE(v->gap);
  EXPECT_EQ(v->status, terminal::TerminalStatus(terminal::status::Completed{3}));
}

TEST(TermRecords, AReplayIsLaidOutAtTheWidthItsOutputWasWrittenAt) {
  // The view is made at the terminal's size now (20x5); its kept output was
  // written while it was 10 wide: the mark after the carriage return went
  // to the start of the wrapped row.
  ReaderRig rig;
  // At width 10, "abcdefghij" fills the first row and "kl" wraps. The carriage return goes back to
  // the start of the second row, where # replaces k. Widening to 20 joins the rows into
  // "abcdefghij#l"; laid out at 20 from the start, it would have been "#bcdefghijkl".
  auto replay = batch(7, {output("abcdefghijkl\r#"), terminal::event::Resized{20, 5}}, /*replay=*/true);
  replay.start_size = terminal::TerminalSize{10, 5};
  rig.apply(std::move(replay));
  auto v = rig.view->lock();
  EXPECT_EQ(v->model.screen_text(), "abcdefghij#l");
  EXPECT_EQ(v->columns, 20);
  EXPECT_EQ(v->model.columns(), 20);
}

TEST(TermRecords, TheReplayEndsAtTheRecordTheAttachNamedOrAtLiveOutput) {
  ReaderRig rig;
  {
    auto v = rig.view->lock();
    v->replaying = true;
    v->replay_through = 3;
  }
  rig.apply(batch(7, {output("a"), output("b")}, /*replay=*/true));
  EXPECT_TRUE(rig.view->lock()->replaying) << "records 1 and 2 of 3";
  auto last = batch(7, {output("c")}, /*replay=*/true);
  // batch() numbered this record 1, which would not reach the 3 that ends the replay.
  last.items[0].sequence = 3;
  rig.apply(std::move(last));
  EXPECT_FALSE(rig.view->lock()->replaying);

  {
    auto v = rig.view->lock();
    v->replaying = true;
    v->replay_through = 0;  // the attach has not answered yet
  }
  // Numbered 1 again, below what is already applied: it is being live that ends the replay here,
  // not the sequence.
  rig.apply(batch(7, {output("d")}));
  EXPECT_FALSE(rig.view->lock()->replaying) << "live records come only after the whole replay";
}

TEST(TermRecords, ACatchUpAfterLiveOutputGoesOnWhereTheScreenIsAndLeavesTheViewLive) {
  // A host that fell behind this desktop sends the rest as replay messages
  // in the middle of the live stream, the first naming the size it was at,
  // and a gap notice where its ring lost some.
  ReaderRig rig;
  rig.apply(batch(7, {output("live ")}));
  auto caught_up = batch(7, {output("caught "), terminal::event::Gap{9, false}, output("up")}, /*replay=*/true);
  caught_up.items[0].sequence = 2;
  // The gap notice has no place in the numbering; the 0 checks that it doesn't pull
  // applied_through back.
  caught_up.items[1].sequence = 0;
  caught_up.items[2].sequence = 9;
  caught_up.start_size = terminal::TerminalSize{20, 5};
  rig.apply(std::move(caught_up));
  rig.apply(batch(7, {output("!")}));
  auto v = rig.view->lock();
  EXPECT_EQ(v->model.screen_text(), "live caught up!");
  EXPECT_FALSE(v->replaying);
  EXPECT_TRUE(v->gap);
  // The last live batch is numbered 1 by the helper, so the highest sequence stays the 9 of the
  // catch-up.
  EXPECT_EQ(v->applied_through, 9u);
}

TEST(TermRecords, ABatchForATerminalWithoutViewIsDroppedQuietly) {
  ReaderRig rig;
  rig.view->lock()->dirty = false;
  // Sent directly, because apply would wait for a wake that a batch without a view doesn't cause.
  rig.channel->send(batch(99, {output("lost")}));
  rig.apply(batch(7, {output("seen")}));  // batches are applied in order
  // One wake for two batches: the one for terminal 99 caused none.
  EXPECT_EQ(rig.wakes.value(), 1);
  EXPECT_EQ(rig.view->lock()->model.screen_text(), "seen");
}

TEST(TermRecords, TheEndOfTheStreamTellsTheWorkerOnlyForTheCurrentConnection) {
  {
    ReaderRig rig;
    shared(rig.hub).state.set(hub_state::Connected{});
    rig.channel->close();
    // Once the reader has been joined, the state and the job are final and need no polling.
    rig.reader.join();
    EXPECT_EQ(rig.hub.state(), HubState(hub_state::Starting{}));
    auto job = rig.jobs.recv_for(std::chrono::seconds(1), nullptr);
    ASSERT_TRUE(job);
    EXPECT_TRUE(std::holds_alternative<job::Lost>(*job));
  }
  {
    ReaderRig rig(/*with_job_sender=*/false);
    rig.channel->close();
    rig.reader.join();
    EXPECT_EQ(rig.hub.state(), HubState(hub_state::Failed{"The terminal service disconnected"}));
  }
  {
    ReaderRig rig;
    shared(rig.hub).state.set(hub_state::Connected{});
    // Raised before the channel closes, so the reader finds the mismatch when its stream ends.
    shared(rig.hub).generation.fetch_add(1);  // the worker has moved on
    rig.channel->close();
    rig.reader.join();
    EXPECT_EQ(rig.hub.state(), HubState(hub_state::Connected{}));
    sys::RecvStatus status = sys::RecvStatus::Ok;
    // The reader has already finished, so a short wait is enough to show that no job was sent.
    EXPECT_FALSE(rig.jobs.recv_for(std::chrono::milliseconds(10), &status));
    EXPECT_EQ(status, sys::RecvStatus::Timeout);
  }
}

}  // namespace
}  // namespace korvale_desktop::machines::terminal_hub
