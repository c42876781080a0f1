// A desktop that stops reading while its terminal prints, against the real
// korvaled: the service keeps no more than a bound of the output for it (the
// terminal's ring aside), and when the desktop reads again it gets every
// byte in order, each once, or the gap notice where the ring no longer held
// what it missed; answers are not held up behind the output it missed.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

#include "korvaled/testing/test_client.h"
#include "test_support/test_support.h"

namespace {

using namespace std::chrono_literals;
using korvaled::testing::ServiceProcess;
using korvaled::testing::WireClient;
namespace hw = host_wire;
namespace body = host_wire::body;
namespace terminal = host_wire::terminal;

// The korvaled of this build, unless KORVALED_BIN names another one.
const bool kProgramChosen = [] { return ::setenv("KORVALED_BIN", KORVALED_PROGRAM, 0) == 0; }();

// A terminal that waits for one line, then prints the numbered lines
// "000000001" to `lines` and ends. The lines go through a pipe so that they
// reach the terminal in blocks: printed one by one, a busy machine could
// read them as tiny records whose fixed cost in the ring's budget outweighs
// their bytes, and what fits in the ring would depend on the load.
terminal::TerminalOperation numbered_lines(int lines) {
  terminal::op::Create create;
  create.peer_id = "w1:c1:1";
  create.program = terminal::program::Command{"/bin/sh", {"-c", "read go; seq -f %09.0f 1 " + std::to_string(lines) + " | cat"}};
  create.columns = 80;
  create.rows = 24;
  return create;
}

// Follows the records of one terminal: the sequence numbers one by one
// (across a gap notice, to the record it names), and the lines in order
// from the echoed "go" to the last number, none twice, none missing but
// where a gap notice says so (the line it cuts into is skipped).
class LineCheck {
 public:
  // False at the first record that breaks the rules (`problem` says how).
  bool see(const terminal::TerminalRecord& record) {
    if (const auto* gap = std::get_if<terminal::event::Gap>(&record.event)) {
      if (record.sequence != 0 || gap->earliest_retained <= next_sequence_ || gap->host_restarted) {
        return fail("a gap notice of sequence " + std::to_string(record.sequence) + " naming " +
                    std::to_string(gap->earliest_retained) + " after record " + std::to_string(next_sequence_ - 1));
      }
      next_sequence_ = gap->earliest_retained;
      ++gaps_;
      partial_.clear();
      skip_partial_ = true;
      may_jump_ = true;
      return true;
    }
    if (record.sequence != next_sequence_) {
      return fail("record " + std::to_string(record.sequence) + " where " + std::to_string(next_sequence_) +
                  " was due");
    }
    ++next_sequence_;
    if (const auto* output = std::get_if<terminal::event::Output>(&record.event)) return lines_of(output->bytes.view());
    if (std::holds_alternative<terminal::event::Exited>(record.event)) exited_ = true;
    return true;
  }

  bool exited() const { return exited_; }
  int gaps() const { return gaps_; }
  long last_line() const { return last_line_; }
  bool mid_line() const { return !partial_.empty(); }
  const std::string& problem() const { return problem_; }

 private:
  bool lines_of(std::string_view bytes) {
    while (!bytes.empty()) {
      const size_t end = bytes.find('\n');
      if (end == std::string_view::npos) {
        partial_.append(bytes);
        return true;
      }
      partial_.append(bytes.substr(0, end + 1));
      bytes.remove_prefix(end + 1);
      std::string line = std::move(partial_);
      partial_.clear();
      if (std::exchange(skip_partial_, false)) continue;
      if (!line_done(line)) return false;
    }
    return true;
  }

  bool line_done(std::string_view line) {
    if (line == "go\r\n" && last_line_ == 0 && gaps_ == 0) return true;
    long number = 0;
    const auto parsed = std::from_chars(line.data(), line.data() + line.size(), number);
    const bool well_formed = line.size() == 11 && parsed.ptr == line.data() + 9 && line.substr(9) == "\r\n";
    const bool in_order = std::exchange(may_jump_, false) ? number > last_line_ : number == last_line_ + 1;
    if (!well_formed || !in_order) {
      return fail("line \"" + std::string(line) + "\" after line " + std::to_string(last_line_));
    }
    last_line_ = number;
    return true;
  }

  bool fail(std::string what) {
    problem_ = std::move(what);
    return false;
  }

  std::uint64_t next_sequence_ = 1;
  std::string partial_;
  bool skip_partial_ = false;  // the line a gap notice cut into
  bool may_jump_ = false;      // the first whole line after a gap notice
  long last_line_ = 0;
  int gaps_ = 0;
  bool exited_ = false;
  std::string problem_;
};

// What a viewer got once it read again.
struct Caught {
  LineCheck lines;
  bool complete = false;
  size_t records = 0;
  size_t replayed = 0;  // records in replay messages
  size_t records_before_pong = SIZE_MAX;
};

// One terminal printing to a viewer that holds its reading from the go to
// the end of the program, then reads everything.
class SlowViewer : public ::testing::Test {
 protected:
  void start(size_t ring_bytes) {
    ASSERT_TRUE(kProgramChosen);
    korvaled::testing::ServiceOptions options;
    options.env["KORVALE_RING_BYTES"] = std::to_string(ring_bytes);
    auto started = ServiceProcess::start(temp_.path(), korvaled::testing::measured_memory(std::move(options)));
    ASSERT_TRUE(started) << started.error();
    service_ = std::move(*started);
    driver_ = service_->attached("desk-driver");
    viewer_ = service_->attached("desk-viewer", hw::Access::ReadOnly);
    ASSERT_TRUE(driver_ && viewer_);
  }

  // Runs the program to its end while the viewer reads nothing; the
  // service's resident KiB when the output began, and its peak.
  std::pair<size_t, size_t> print_unread(int lines) {
    auto created = driver_->terminal(numbered_lines(lines));
    EXPECT_TRUE(created && std::holds_alternative<terminal::result::Created>(*created));
    if (!created || !std::holds_alternative<terminal::result::Created>(*created)) return {};
    id_ = std::get<terminal::result::Created>(*created).terminal_id;
    auto attached = viewer_->terminal(terminal::op::Attach{id_, std::nullopt});
    EXPECT_TRUE(attached && std::holds_alternative<terminal::result::Attached>(*attached));

    viewer_->hold_reading(true);
    const pid_t pid = service_->pid();
    const size_t before = test_support::status_kib(pid, "VmRSS");
    auto written = driver_->terminal(terminal::op::Input{id_, hw::Bytes(std::string_view("go\n")), 0, false});
    EXPECT_TRUE(written && std::holds_alternative<terminal::result::Written>(*written));
    const bool ended = test_support::wait_until(
        [&] {
          auto status = driver_->terminal(terminal::op::Status{id_}, 30s);
          return status && std::holds_alternative<terminal::result::Status>(*status) &&
                 !std::get<terminal::result::Status>(*status).status.running();
        },
        600s, 100ms);
    EXPECT_TRUE(ended) << "the program did not end";
    return {before, test_support::status_kib(pid, "VmHWM")};
  }

  // Asks for a pong, then reads again: every frame until the exit record.
  Caught read_again() {
    Caught caught;
    const std::uint64_t ping = viewer_->send(body::Ping{});
    viewer_->hold_reading(false);
    caught.complete = viewer_->watch_frames(
        [&](const hw::HostFrame& frame) {
          if (frame.request_id == ping) caught.records_before_pong = caught.records;
          const auto* batch = std::get_if<body::TerminalRecords>(&frame.body);
          if (batch == nullptr || batch->payload.terminal_id != id_) return false;
          for (const auto& record : batch->payload.items) {
            ++caught.records;
            if (batch->payload.replay) ++caught.replayed;
            if (!caught.lines.see(record)) return true;
          }
          return caught.lines.exited();
        },
        600s);
    EXPECT_TRUE(caught.complete) << "the exit never came";
    EXPECT_EQ(caught.lines.problem(), "");
    EXPECT_TRUE(caught.lines.exited());
    EXPECT_FALSE(caught.lines.mid_line());
    EXPECT_LT(caught.records_before_pong, caught.records) << "the answer waited for the whole catch-up";
    return caught;
  }

  test_support::TempDir temp_;
  std::unique_ptr<ServiceProcess> service_;
  std::unique_ptr<WireClient> driver_;
  std::unique_ptr<WireClient> viewer_;
  std::uint64_t id_ = 0;
};

TEST_F(SlowViewer, CostsTheServiceABoundedMemoryAndHearsWhereTheRingLostOutput) {
  // 110 MB of lines through a ring of 4 MiB to a viewer that reads none
  // of them while they are printed.
  constexpr int kLines = 10'000'000;
  start(4 << 20);
  const auto [before, peak] = print_unread(kLines);
  EXPECT_LE(peak, before + (48u << 10)) << "KiB resident at the peak, " << before << " KiB when the output began";
  std::fprintf(stderr, "korvaled resident: %zu KiB when the output began, peak %zu KiB\n", before, peak);

  const Caught caught = read_again();
  EXPECT_EQ(caught.lines.last_line(), kLines);
  EXPECT_GE(caught.lines.gaps(), 1);
}

TEST_F(SlowViewer, GetsEveryByteOnceWhenTheRingHoldsWhatItMissed) {
  // 44 MB of lines through a ring of 64 MiB, far past what the service
  // queues for a viewer: the rest comes from the ring.
  constexpr int kLines = 4'000'000;
  start(64 << 20);
  print_unread(kLines);

  const Caught caught = read_again();
  EXPECT_EQ(caught.lines.last_line(), kLines);
  EXPECT_EQ(caught.lines.gaps(), 0);
  EXPECT_GT(caught.replayed, caught.records / 2) << "most of it came from the ring";
}

}  // namespace
