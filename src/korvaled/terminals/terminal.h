#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "attention/hub.h"
#include "attention/readiness.h"
#include "attention/ready_prompt.h"
#include "attention/submit_watch.h"
#include "attention/tracker.h"
#include "host_wire/terminal.h"
#include "korvaled/terminals/attention_port.h"
#include "korvaled/terminals/output_feed.h"
#include "korvaled/terminals/record_file.h"
#include "korvaled/terminals/ring.h"
#include "korvaled/terminals/terminal_error.h"
#include "korvaled/terminals/viewer_stream.h"
#include "platform/sys/channel.h"
#include "platform/sys/thread_set.h"
#include "pty/session.h"
#include "term/terminal_model.h"

// The state of one terminal, shared by the registry, the terminal's
// pseudo-terminal threads (it is their output sink), the connections
// attached to it and the attention tick.
//
// Output is fed to the host's own screen model (whose answers to the
// program go back into the terminal), numbered as records in the ring, sent
// to every attached connection and observed for attention. That work runs on
// the terminal's feed thread ("korvaled-terminal-feed"), in the order the
// reader handed the chunks over, so the reader keeps reading meanwhile (see
// output_feed.h). Each part has a lock of its own and they are taken one at
// a time (inside the stream lock, which keeps the model's steps and their
// records in one order), so attaching desktops never wait for the emulator.
namespace korvaled::terminals {

using host_wire::terminal::TerminalCursor;
using host_wire::terminal::TerminalEvent;
using host_wire::terminal::TerminalRecord;
using host_wire::terminal::TerminalRecords;
using host_wire::terminal::TerminalStatus;

// A connection shares one channel between all terminals it attaches to and
// closes it when it ends, which makes further sends fail. What waits in it
// and behind it counts against the connection's `OutputBound` (see
// viewer_stream.h).
using RecordChannel = sys::Channel<RecordMessage>;
using RecordSender = std::shared_ptr<RecordChannel>;

struct Subscriber {
  std::uint64_t key = 0;  // names the connection
  RecordSender sender;
  std::shared_ptr<ViewerStream> stream;  // null: no bound
};

// One step of a lagging stream's catch-up (Terminal::catch_up).
struct CatchUpStep {
  std::optional<TerminalRecords> message;  // for the desktop, next
  bool live = false;                       // the stream is live again
  bool ended = false;                      // the stream is no longer subscribed
};

// The part of a terminal under its `live` lock.
struct Live {
  ring::RecordRing ring;
  std::vector<Subscriber> subscribers;
  TerminalStatus status;
  std::uint16_t columns = 0;
  std::uint16_t rows = 0;
};

// What an attach answers: the stream after the replay.
struct Attachment {
  std::uint64_t epoch = 0;
  std::uint64_t earliest_retained = 0;
  std::uint64_t last_sequence = 0;
};

// The most output bytes waiting for the feed thread before the reader waits.
inline constexpr size_t kMaxFeedBytes = 1 << 20;

// How long a desktop's input waits for room in a full input queue before it
// is refused. A long paste comes in many pieces, faster than a program may
// read them; waiting keeps every piece, in order. The wait holds the
// connection's reader, so it stays well below a desktop's request time-out.
inline constexpr std::chrono::seconds kInputRoomWait{5};

class Terminal : public pty::OutputSink, public std::enable_shared_from_this<Terminal> {
 public:
  struct Setup {
    std::uint64_t id = 0;
    std::string peer_id;
    std::optional<std::string> agent;
    std::optional<std::string> desktop;
    size_t ring_budget = ring::kDefaultBudget;
    std::uint16_t columns = 80;
    std::uint16_t rows = 24;
    AttentionKind kind = AttentionKind::Shell;
    std::uint64_t created_ms = 0;
    std::shared_ptr<::attention::AttentionHub> hub;  // null: a hub of its own
    std::unique_ptr<RecordFile> record;              // may be null
    // Where the feed thread runs, so that its owner joins it; null: a set
    // of the terminal's own.
    std::shared_ptr<sys::ThreadSet> feed_threads;
  };
  explicit Terminal(Setup setup);
  ~Terminal() override;

  std::uint64_t id() const { return id_; }
  const std::string& peer_id() const { return peer_id_; }
  const std::optional<std::string>& agent() const { return agent_; }
  const std::optional<std::string>& desktop() const { return desktop_; }

  // ---- pty::OutputSink: called by the terminal's reader and watcher
  // threads. Both hand their news to the feed thread and return.
  void output(std::span<const std::uint8_t> bytes) override;
  void exited(std::uint32_t code, bool success) override;

  // Waits until the output and exit handed over so far have been fed to
  // the model, the ring, the subscribers and attention.
  void wait_fed() { feed_->wait_idle(); }
  // Drops what was not fed yet and ends the feed thread (the service is
  // ending); output handed over later is no longer fed.
  void end_feed() { feed_->close(); }

  // Stores the spawned session; the first call wins. Until then writes
  // fail (those of a terminal whose start is queued wait here, in order),
  // and the emulator's answers to the program wait here.
  void set_pty(std::unique_ptr<pty::PtySession> session);
  // Its start waits (for the first login capture): writes are kept for it.
  void start_queued();
  // Its program could not be started after all: the reason on its screen,
  // then its end as a failure; what waited is dropped.
  void not_started(std::string_view reason);
  // The same for a start that failed: its words, and a missing program in
  // the failed status.
  void not_started(const TerminalError& error);
  pty::PtySession* pty() const { return pty_.load(std::memory_order_acquire); }

  // User input: queued for the terminal, never waiting for it.
  std::expected<void, pty::PtyError> write(std::vector<std::uint8_t> bytes, bool submit);
  // The same, waiting until `deadline` for room in a full queue.
  std::expected<void, pty::PtyError> write_within(std::vector<std::uint8_t> bytes, bool submit,
                                                  std::chrono::steady_clock::time_point deadline);

  // Input with a sender's sequence number (0: none). True when written;
  // false when the desktop already had this sequence (or a later one)
  // written. The number is kept per desktop, and only once the bytes were
  // queued, so a failed input can be sent again. A full input queue is
  // waited on for up to kInputRoomWait.
  std::expected<bool, pty::PtyError> write_sequenced(std::vector<std::uint8_t> bytes, std::uint64_t seq, bool submit,
                                                     const std::string& desktop);

  // Input from a desktop. With a sequence number (0: none) an input whose
  // number this desktop already had written answers false and writes
  // nothing. A written answer or key is observed for attention.
  std::expected<bool, TerminalError> input(std::vector<std::uint8_t> bytes, std::uint64_t seq, bool submit,
                                           const std::optional<std::string>& desktop = std::nullopt);

  // Pastes text, bracketed when the program asked for bracketed paste.
  std::expected<void, TerminalError> paste(std::string_view text, bool submit);

  // Sizes below 2 become 2. Publishes the new size as a record.
  std::expected<void, TerminalError> resize(std::uint16_t columns, std::uint16_t rows);

  // What the screen shows now.
  std::string screen_text();
  // The same as a frame for the attention (term::TerminalModel::screen_frame).
  term::TerminalModel::Frame screen_frame();

  // The terminal is being closed on request: the exit that follows is the
  // stop's, not a failure of the program.
  void stop_asked() { stop_asked_.store(true, std::memory_order_release); }

  // ---- attention (terminal_attention.cpp)

  // The kind its attention tracker reads it as; a change is a line of the
  // record file. An agent whose hooks already showed turn activity stays
  // an agent with hooks.
  void set_kind(AttentionKind kind);
  AttentionKind kind();

  // Its attention now.
  ::attention::Status attention_status();

  // Since when its program has shown its ready prompt, steady
  // (attention/readiness.h): read off its settled screen, the composer of a
  // program whose composer is known, else a screen that asks nothing while
  // the tracker reads it idle. Nothing while output waits to be fed, while
  // a submit watch waits on what was typed, or while the program says by
  // its own hooks that it works or asks.
  std::optional<std::uint64_t> ready_since();
  // Whether that prompt stands at `now` (host_wire::attention::steady_prompt):
  // what the bridge types into, and what every status told carries.
  bool at_ready_prompt(std::uint64_t now);
  // Its attention as last told to subscribers, ready prompt included: what
  // a new subscriber starts from.
  ::attention::Status told_status();

  // Observations made now, in order: each is written to the record file
  // (when there is one) and fed to the tracker; the events end the submit
  // watch when they show the prompt was taken and go to the hub.
  void attend(std::span<const ::attention::Observation> observations);

  // One pass of the attention tick: the submit watch, the screen when the
  // tracker asks for it, the tick, and the settled screen for the record.
  void attention_tick(std::uint64_t now_ms);

  // Its attention as it stands, told again as its node's: a new terminal
  // of a node tells its start, so the node stops showing the end of the
  // terminal it replaces until the new program's first word.
  void tell_status();
  // A newer terminal took its node. Its own end is still told (the usage
  // statistics close its turn with it), then the newer one's status, which
  // is the node's.
  void succeeded_by(std::weak_ptr<Terminal> successor);

  // Numbers the event in the ring and sends it to every subscriber.
  void publish(TerminalEvent event);

  // The attach of one connection, in one step under `live`: hands the
  // replay after `from` (a gap notice of sequence 0 first when records are
  // missing) to `queue` as whole messages, the first naming the size the
  // terminal had before them, then subscribes `sender` under
  // `key` in place of any earlier subscription of that key. Subscribers
  // whose connection has ended are dropped on the way. With a `bound`, the
  // subscription is a stream within it (viewer_stream.h).
  Attachment attach(std::uint64_t key, RecordSender sender, const std::optional<TerminalCursor>& from,
                    std::uint64_t epoch, const std::function<void(TerminalRecords)>& queue,
                    std::shared_ptr<OutputBound> bound = nullptr);

  // The next step of a stream that was cut, in one step under `live`: the
  // records after the last one it delivered, one message's worth at most,
  // as a replay message naming the size before its first record (a gap
  // notice of sequence 0 first when the ring no longer holds the next one).
  // The stream counts them as delivered; when they reach the newest record
  // it is live again, and the next record published is sent on it.
  CatchUpStep catch_up(ViewerStream& stream, std::uint64_t epoch);

  // Drops the subscribers whose connection has ended.
  void prune_subscribers();

  TerminalStatus status();
  // A job the shell started holds the terminal (PtySession::foreground_job);
  // false once the program ended, none when the terminal cannot say.
  std::optional<bool> foreground_job();
  std::pair<std::uint16_t, std::uint16_t> size();
  std::uint64_t last_sequence();
  size_t subscriber_count();

  // The screen model, under its own lock.
  template <typename Fn>
  auto with_model(Fn&& fn) {
    std::lock_guard lock(model_mutex_);
    return fn(model_);
  }

  std::uint64_t last_output_ms() const { return last_output_ms_.load(std::memory_order_relaxed); }

  // Ring figures for tests and memory reports.
  template <typename Fn>
  auto with_live(Fn&& fn) {
    std::lock_guard lock(live_mutex_);
    return fn(live_);
  }

 private:
  const std::uint64_t id_;
  const std::string peer_id_;
  const std::optional<std::string> agent_;
  const std::optional<std::string> desktop_;

  std::mutex live_mutex_;
  Live live_;

  std::mutex model_mutex_;
  term::TerminalModel model_;

  // Held across a step of the model (output, size change) and the
  // publishing of its records, so the ring holds them in the order the
  // model took them: a replay then rebuilds the same screen. Taken before
  // `live` and the model's lock, never while holding either.
  std::mutex stream_mutex_;

  // Hands the record to one subscriber, under `live` (moved when `last`);
  // false when its connection has ended.
  bool deliver(const Subscriber& subscriber, TerminalRecord& record, bool last);

  // The work of one chunk and of the exit, on the feed thread.
  void feed(FeedItem item);
  void feed_output(std::vector<std::uint8_t> bytes);
  void feed_exit(std::uint32_t code, bool success);
  // Starts the feed thread on first use. False when no thread could be
  // started (the work then runs on the caller's thread) or when this state
  // is not held by a shared pointer.
  bool feed_thread_running();
  // Queues an emulator answer for the program.
  void answer(std::string reply);
  void not_started(std::string line, std::optional<std::string> missing_program);

  std::mutex pty_set_mutex_;
  std::unique_ptr<pty::PtySession> pty_owner_;
  std::vector<std::vector<std::uint8_t>> pending_replies_;  // until the session is stored
  bool start_queued_ = false;
  std::optional<std::string> missing_program_;  // its start found no such program: told in its failed status
  std::vector<std::pair<std::vector<std::uint8_t>, bool>> pending_writes_;  // with `submit`, while queued
  std::atomic<pty::PtySession*> pty_{nullptr};

  // Runs `step` under the tracker lock with one time for all it sees, then
  // settles the submit watch and tells the events.
  void attend_with(const std::function<void(std::uint64_t now, std::vector<::attention::Event>& events)>& step);
  // One observation, under the tracker lock: written to the record file,
  // then fed to the tracker.
  void see(std::uint64_t now, const ::attention::Observation& observation, std::vector<::attention::Event>& events);
  // The submit watch of a submit into a terminal of Codex or Gemini CLI
  // (attention::composer_of), or nothing.
  std::optional<::attention::SubmitWatch> arm_watch(std::span<const std::uint8_t> bytes);
  // The watch's step at `now`: an Enter when the agent kept the prompt, the
  // next watch after it while the watch has Enters left.
  void confirm_submit(std::uint64_t now);
  void record_view(std::uint64_t now);
  // Reads the settled screen for the ready prompt when the readiness asks.
  void read_prompt(std::uint64_t now);
  // A change to its screen for the readiness: drawn output, or a reset
  // (input typed, a new start of the program).
  void prompt_drawn(std::uint64_t now);
  void prompt_reset(std::uint64_t now);
  // Something is typed into the terminal now: the tracker keeps the
  // screen as it stands, what the program writes after it being new.
  void typed();
  // Publishes the events to the hub, every status in them with whether the
  // ready prompt stands now; a status of its own when that changed and
  // none is among them.
  void tell(std::vector<::attention::Event> events);

  const std::shared_ptr<::attention::AttentionHub> hub_;
  std::mutex tracker_mutex_;
  ::attention::Tracker tracker_;
  const std::unique_ptr<RecordFile> record_;

  // What the record file last got of the screen (see record_view).
  struct View {
    std::string text;
    std::uint64_t output_ms = 0;
    bool recorded = false;
  };
  std::mutex view_mutex_;
  View view_;

  std::mutex watch_mutex_;
  std::optional<::attention::SubmitWatch> watch_;

  // Taken alone, or inside the tracker's lock (never the other way round).
  std::mutex ready_mutex_;
  ::attention::Readiness readiness_;
  const std::optional<::attention::ComposerProgram> composer_;
  // The tracker's state at the last read of a program without a composer.
  std::optional<::attention::State> prompt_read_state_;
  // Output bytes the reader handed over, and those fed to the model and
  // to the readiness: while they differ, the screen is not yet what the
  // program drew.
  std::atomic<std::uint64_t> received_bytes_{0};
  std::atomic<std::uint64_t> fed_bytes_{0};

  // Taken before the tracker's, watch's and readiness's locks, never
  // inside them.
  std::mutex told_mutex_;
  bool told_ready_ = false;

  std::mutex successor_mutex_;
  std::weak_ptr<Terminal> successor_;

  // Held across the check, the queueing and the recording of a sequenced
  // input, so two sends of one sequence cannot both be written.
  std::mutex input_mutex_;
  std::map<std::string, std::uint64_t> last_input_seq_;  // by desktop id

  std::atomic<std::uint64_t> last_output_ms_{0};
  std::atomic<bool> stop_asked_{false};

  const std::shared_ptr<OutputFeed> feed_ =
      std::make_shared<OutputFeed>(kMaxFeedBytes, host_wire::terminal::kMaxOutputChunk);
  const std::shared_ptr<sys::ThreadSet> feed_threads_;
  std::mutex feed_start_mutex_;
  enum class FeedMode {
    NotStarted,
    Thread,
    Inline
  } feed_mode_ = FeedMode::NotStarted;
};

// How a terminal reads one input for attention: an answer (a line, a
// submit), a lone escape (which cancels), a key (one letter or digit),
// cursor or page keys alone (a move through a question's options), or
// none of these.
enum class InputKind {
  None,
  Answer,
  Cancel,
  Key,
  Move
};
InputKind classify_input(std::span<const std::uint8_t> bytes, bool submit);

// Terminals are at least two columns wide and two rows high.
inline std::uint16_t at_least_two(std::uint16_t n) { return n < 2 ? 2 : n; }

}  // namespace korvaled::terminals
