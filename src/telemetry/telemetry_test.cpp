/*
 * Checks that version texts reduce to three numbers, that queued events and heartbeats read back
 * from their line files, and that the saved consent decides what is queued. The tests that touch
 * the disk work in a fresh temporary directory and look both at what the calls return and at the
 * files under "telemetry". Events live in outbox.jsonl and heartbeats in heartbeats.jsonl, each
 * read and forgotten on its own. Expected texts are compared whole, so a change of key order or
 * number form in the stored lines fails here.
 */
#include "telemetry/telemetry.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <fmt/format.h>

#include "test_support/test_support.h"

namespace telemetry {
namespace {

namespace fs = std::filesystem;

TEST(TelemetryVersion, TheFirstThreeNumbersOfAVersionText) {
  struct Case {
    std::string_view text;
    Version want;
  };
  // A part that does not start with a digit counts as 0, and so does one above 65535, while its
  // neighbours keep their values. In "1.-4.2" the dash ends an empty second part, so 4 comes third
  // and 2 is no longer read.
  const Case cases[] = {
      {"1.4.2", {1, 4, 2}},      {"1.4.2-rc.1", {1, 4, 2}}, {"2.0+build.7", {2, 0, 0}}, {"3", {3, 0, 0}},
      {"", {0, 0, 0}},           {"x.5.y", {0, 5, 0}},      {"65535.65536.1", {65535, 0, 1}},
      {"1..3", {1, 0, 3}},       {"1.-4.2", {1, 0, 4}},
  };
  for (const Case& c : cases) EXPECT_EQ(version_numbers(c.text), c.want) << c.text;
}

TEST(TelemetryQueues, LinesThatDoNotReadAreLeftOutAndAMissingFileIsEmpty) {
  test_support::TempDir dir;
  // Neither the folder nor the files exist yet, and reading them still gives empty lists. The
  // lines are written by hand further down, so the consent passed here does not decide what is
  // read.
  Recorder recorder(dir / "telemetry", {}, {1, 4, 2}, Os::Linux);
  EXPECT_TRUE(recorder.pending().empty());
  EXPECT_TRUE(recorder.pending_heartbeats().empty());

  // Field values are held as text: "12" is written as the bare number 12, and reading the line
  // must give "12" again for events[0] to equal this value.
  const Envelope opened{.event = {.name = "canvas_opened", .fields = {{"nodes", "12"}, {"layers", "2"}}},
                        .hour = 1767225600,
                        .os = Os::Linux,
                        .version = {1, 4, 2}};
  const Heartbeat beat{.version = {1, 4, 2}, .os = Os::Macos, .clean_exit = false};
  EXPECT_EQ(envelope_line(opened),
            R"({"event":{"event":"canvas_opened","nodes":12,"layers":2},"hour":1767225600,"os":"linux","version":[1,4,2]})");
  EXPECT_EQ(heartbeat_line(beat), R"({"clean_exit":false,"os":"macos","version":[1,4,2]})");
  // Only the first and last lines read. Between them are torn JSON, a blank line, an unknown os
  // and an event whose name is under the wrong key. The last line has no newline after it and
  // still counts.
  test_support::write_file(dir / "telemetry" / "outbox.jsonl",
                           envelope_line(opened) + "\n{torn\n\n" +
                               R"({"event":{"event":"x"},"hour":1,"os":"plan9","version":[1,0,0]})" + "\n" +
                               R"({"event":{"name":"x"},"hour":1,"os":"linux","version":[1,0,0]})" + "\n" +
                               R"({"event":{"event":"usage_panel_opened"},"hour":2,"os":"windows","version":[0,9,1]})");
  // The two middle lines fail, one for a version of two numbers and one for a null clean_exit,
  // which is not taken as false.
  test_support::write_file(dir / "telemetry" / "heartbeats.jsonl",
                           heartbeat_line(beat) + "\n" + R"({"clean_exit":true,"os":"linux","version":[1,4]})" + "\n" +
                               R"({"clean_exit":null,"os":"linux","version":[1,4,2]})" + "\n" +
                               heartbeat_line({.version = {2, 0, 0}, .os = Os::Linux, .clean_exit = true}) + "\n");
  const auto events = recorder.pending();
  // A fatal check, because events[1] below would read past the end of a shorter list.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], opened);
  EXPECT_EQ(events[1].event.name, "usage_panel_opened");
  EXPECT_TRUE(events[1].event.fields.empty());
  const auto beats = recorder.pending_heartbeats();
  ASSERT_EQ(beats.size(), 2u);
  EXPECT_EQ(beats[0], beat);
  EXPECT_TRUE(beats[1].clean_exit);

  recorder.forget();
  EXPECT_FALSE(fs::exists(dir / "telemetry" / "outbox.jsonl"));
  EXPECT_TRUE(recorder.try_forget()) << "already gone is gone";
  // Forgetting the events twice has not touched the heartbeats.
  EXPECT_EQ(recorder.pending_heartbeats().size(), 2u);
  recorder.forget_heartbeats();
  EXPECT_TRUE(recorder.pending_heartbeats().empty());
}

TEST(TelemetryQueues, ALineLeftOutSaysWhy) {
  struct Case {
    std::string_view line;
    std::string_view reason;
  };
  // Apart from the first, each line is whole except for one field, so the reason can be pinned to
  // it. A quoted hour is refused, not converted, and a missing os reads differently from an
  // unknown one.
  const Case envelopes[] = {
      {R"([1])", "not an object"},
      {R"({"hour":1,"os":"linux","version":[1,0,0]})", "event is not an object"},
      {R"({"event":{"name":"x"},"hour":1,"os":"linux","version":[1,0,0]})", "the event has no name"},
      {R"({"event":{"event":"x"},"hour":"1","os":"linux","version":[1,0,0]})", "hour is not a number"},
      {R"({"event":{"event":"x"},"hour":1,"os":"plan9","version":[1,0,0]})", "unknown os \"plan9\""},
      {R"({"event":{"event":"x"},"hour":1,"version":[1,0,0]})", "no os"},
      {R"({"event":{"event":"x"},"hour":1,"os":"linux","version":[1,0]})", "version is not three numbers"},
  };
  for (const Case& c : envelopes) {
    const auto read = read_envelope(c.line);
    ASSERT_FALSE(read) << c.line;
    EXPECT_EQ(read.error().text(), c.reason) << c.line;
    // These lines are valid JSON with the wrong content, so there is a reason but no position.
    EXPECT_FALSE(read.error().position) << c.line;
  }
  const auto torn = read_heartbeat("{torn");
  ASSERT_FALSE(torn);
  EXPECT_TRUE(torn.error().position) << "a line that is not JSON says where reading stopped";
  EXPECT_EQ(read_heartbeat(R"({"clean_exit":null,"os":"linux","version":[1,4,2]})").error().text(),
            "clean_exit is not a boolean");
}

TEST(TelemetryQueues, ForgettingWhatWasSentKeepsWhatCameAfter) {
  test_support::TempDir dir;
  // Both consents are on, as a queue without consent would stay empty and leave nothing to mark.
  Recorder recorder(dir / "telemetry", {.usage = true, .heartbeat = true}, {1, 4, 2}, Os::Linux);
  recorder.record({.name = "sent_one"}, 3600);
  recorder.queue_heartbeat(true, "1.4.1");
  // A mark fixes how much of a queue counts as sent. It has to be taken before the post starts, so
  // that lines added later lie beyond it.
  const QueueMark events = recorder.events_mark();
  const QueueMark beats = recorder.heartbeats_mark();
  // Queued while the post is under way.
  recorder.record({.name = "after"}, 7200);

  ASSERT_TRUE(recorder.try_forget_sent(events));
  ASSERT_TRUE(recorder.try_forget_sent_heartbeats(beats));
  const auto left = recorder.pending();
  ASSERT_EQ(left.size(), 1u) << "the event queued during the post is kept";
  EXPECT_EQ(left[0].event.name, "after");
  // No heartbeat came after its mark, so the file itself goes and is not left empty.
  EXPECT_FALSE(fs::exists(dir / "telemetry" / "heartbeats.jsonl")) << "all of it was sent";
  // What is kept must stay readable and writable by the owner alone. The mask leaves the set-id
  // and sticky bits out of the comparison.
  EXPECT_EQ(fs::status(dir / "telemetry" / "outbox.jsonl").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // A queue forgotten and begun again since the mark is not the one sent.
  const QueueMark before = recorder.events_mark();
  recorder.forget();
  recorder.record({.name = "new_queue_one"}, 7200);
  recorder.record({.name = "new_queue_two"}, 7200);
  // The new file is longer than the one marked, so a mark compared by length alone would cut into
  // it. Both new events must stay.
  ASSERT_TRUE(recorder.try_forget_sent(before));
  EXPECT_EQ(recorder.pending().size(), 2u);
  EXPECT_TRUE(recorder.try_forget_sent(QueueMark{})) << "nothing read, nothing forgotten";
  EXPECT_EQ(recorder.pending().size(), 2u);
}

TEST(TelemetryQueues, ARemovalThatFailsSaysWhy) {
  test_support::TempDir dir;
  // A folder in the queue file's place cannot be unlinked, by anyone.
  fs::create_directories(dir / "telemetry" / "outbox.jsonl" / "inside");
  Recorder recorder(dir / "telemetry", {}, {}, Os::Linux);
  // The result is kept while forget() meets the same failure, which it must swallow without
  // throwing.
  auto removed = recorder.try_forget();
  recorder.forget();  // ignored
  ASSERT_FALSE(removed);
  EXPECT_NE(removed.error().text().find("unlink"), std::string::npos) << removed.error().text();
  EXPECT_TRUE(fs::exists(dir / "telemetry" / "outbox.jsonl" / "inside"));
}

// Each queue takes only what its consent allows, a line at a time after
// what is there, in a folder made for it.
TEST(TelemetryQueues, HeartbeatsAndEventsAreQueuedAsTheConsentAllows) {
  struct Case {
    Consent consent;
    std::size_t beats;
    std::size_t events;
  };
  // Two heartbeats and one event are offered in each round, so a queue ends up with all of its
  // kind or none.
  const Case cases[] = {{{.usage = false, .heartbeat = true}, 2, 0},
                        {{.usage = true, .heartbeat = false}, 0, 1},
                        {{.usage = false, .heartbeat = false}, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("usage {} heartbeat {}", c.consent.usage, c.consent.heartbeat));
    test_support::TempDir dir;
    Recorder recorder(dir / "telemetry", c.consent, {1, 4, 2}, Os::Linux);
    recorder.queue_heartbeat(false, "0.9.7-rc.1");
    recorder.queue_heartbeat(true, "1.4.2");
    // 2026-01-01 00:59:59 UTC: the hour that began at midnight.
    recorder.record({.name = "app_started", .fields = {{"cold_start_ms", "840"}}}, 1767229199);
    const auto beats = recorder.pending_heartbeats();
    ASSERT_EQ(beats.size(), c.beats);
    if (c.beats > 0) {
      // The version is the one handed to queue_heartbeat, cut to its numbers, not the recorder's
      // own 1.4.2.
      EXPECT_EQ(beats[0], (Heartbeat{.version = {0, 9, 7}, .os = Os::Linux, .clean_exit = false}));
      EXPECT_TRUE(beats[1].clean_exit);
    }
    const auto events = recorder.pending();
    ASSERT_EQ(events.size(), c.events);
    if (c.events > 0) {
      // The time is rounded down to the hour: 1767229199 is 3599 seconds past 1767225600, a
      // multiple of 3600.
      EXPECT_EQ(test_support::read_text(dir / "telemetry" / "outbox.jsonl"),
                R"({"event":{"event":"app_started","cold_start_ms":840},"hour":1767225600,"os":"linux","version":[1,4,2]})"
                "\n");
    }
  }
}

TEST(TelemetryConsent, SavedAsAPrettyObjectAndReadBack) {
  test_support::TempDir dir;
  // With nothing saved yet, heartbeats are on and usage is off.
  EXPECT_EQ(load_consent(dir.path()), (Consent{.usage = false, .heartbeat = true}));
  ASSERT_TRUE(save_consent(dir.path(), {.usage = true, .heartbeat = false}));
  EXPECT_EQ(test_support::read_text(dir / "telemetry" / "consent.json"),
            "{\n  \"usage\": true,\n  \"heartbeat\": false\n}\n");
  EXPECT_EQ(load_consent(dir.path()), (Consent{.usage = true, .heartbeat = false}));
  test_support::write_file(dir / "telemetry" / "consent.json", "{not json");
  // A file that does not parse gives the default consent, not an error, and the choice saved
  // before no longer counts.
  EXPECT_EQ(load_consent(dir.path()), Consent{});

  // A telemetry folder that cannot be made is the system's error.
  test_support::write_file(dir / "blocked" / "telemetry", "a file in the folder's place");
  // The path of the folder is taken by a plain file, so the failure comes back in the result.
  auto saved = save_consent(dir / "blocked", {});
  EXPECT_FALSE(saved);
}

}  // namespace
}  // namespace telemetry
