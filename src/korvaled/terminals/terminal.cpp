/*
 * Joins a program's terminal session to the desktops that view it. Program output enters through
 * output(), passes a feed thread or runs on the caller, updates the screen model, and is published
 * into the ring and to subscribers; the attention tracker is told afterwards. Input goes the other
 * way, from input() or paste() through the write methods to the session, or into a pending list
 * until set_pty() stores one. stream_mutex_ keeps model and ring in the same order and is taken
 * before live_mutex_, which guards ring, subscribers, status and size. pty_set_mutex_ guards the
 * start, whose outcome is set_pty() or not_started().
 */
#include "korvaled/terminals/terminal.h"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "diag/logging.h"
#include "korvaled/terminals/record_batches.h"
#include "platform/errors/try.h"
#include "platform/sys/time.h"
#include "term/paste.h"

namespace korvaled::terminals {

namespace terminal = host_wire::terminal;

// The composer reads agent_ rather than setup.agent, which has been moved from by then. A setup
// without a hub or a thread set gets a fresh one of its own, so the other methods need no null
// checks.
Terminal::Terminal(Setup setup)
    : id_(setup.id),
      peer_id_(std::move(setup.peer_id)),
      agent_(std::move(setup.agent)),
      desktop_(std::move(setup.desktop)),
      live_{ring::RecordRing(setup.ring_budget, terminal::TerminalSize{setup.columns, setup.rows}),
            {},
            terminal::status::Running{},
            setup.columns,
            setup.rows},
      // The host reads only the live screen: no scrollback.
      model_(term::TerminalModel::with_scrollback(setup.columns, setup.rows, 0)),
      hub_(setup.hub ? std::move(setup.hub) : std::make_shared<::attention::AttentionHub>()),
      tracker_(setup.kind, setup.created_ms),
      record_(std::move(setup.record)),
      composer_(::attention::composer_program(agent_.value_or(std::string()))),
      feed_threads_(setup.feed_threads ? std::move(setup.feed_threads) : std::make_shared<sys::ThreadSet>()) {}

// The feed thread shares ownership of the feed, so the feed is still there when that thread wakes
// up and finds it closed.
Terminal::~Terminal() { feed_->close(); }

namespace {

// Runs until pop() returns nothing. The lock taken here may turn out to be the last reference, in
// which case the terminal is destroyed on this thread at the end of the inner block; finished()
// then still works because it touches the feed alone. It is called after a failed item too, or
// wait_idle() in exited() would go on waiting.
void feed_loop(const std::shared_ptr<OutputFeed>& feed, const std::weak_ptr<Terminal>& terminal,
               const std::function<void(Terminal&, FeedItem)>& work) {
  while (auto item = feed->pop()) {
    // Held only while working: an idle feed thread keeps nothing alive, and
    // the terminal's end closes the feed, which ends this thread.
    if (auto held = terminal.lock()) {
      // A failure costs the one item: the loop logs it and goes on with the next.
      try {
        work(*held, std::move(*item));
      } catch (const std::exception& e) {
        diag::error("korvaled::terminals", "terminal output not fed", {{"terminal", held->id()}, {"error", e.what()}});
      } catch (...) {
        diag::error("korvaled::terminals", "terminal output not fed", {{"terminal", held->id()}});
      }
    }
    feed->finished();
  }
}

}  // namespace

// Decides on the first call how output is fed and keeps to that for the terminal's life. Switching
// later could let a chunk fed on the reader overtake chunks still queued for the thread.
bool Terminal::feed_thread_running() {
  std::lock_guard lock(feed_start_mutex_);
  if (feed_mode_ == FeedMode::NotStarted) {
    // Inline is the fallback for both ways out: a terminal not owned by a shared_ptr, whose weak
    // reference is expired, and a thread that could not be started.
    feed_mode_ = FeedMode::Inline;
    std::weak_ptr<Terminal> self = weak_from_this();
    if (!self.expired()) {
      auto started = feed_threads_->spawn("korvaled-terminal-feed", [feed = feed_, self] {
        feed_loop(feed, self, [](Terminal& t, FeedItem item) { t.feed(std::move(item)); });
      });
      if (started) {
        feed_mode_ = FeedMode::Thread;
      } else {
        diag::warn("korvaled::terminals", "terminal feed thread not started; feeding on the reader",
                   {{"terminal", id_}, {"error", started.error()}});
      }
    }
  }
  return feed_mode_ == FeedMode::Thread;
}

// The received count rises before the chunk is handed over and the fed count at the end of
// feed_output(), so the difference is what is still under way. The bytes are copied because a
// queued chunk outlives the caller's span.
void Terminal::output(std::span<const std::uint8_t> bytes) {
  last_output_ms_.store(sys::now_ms(), std::memory_order_relaxed);
  received_bytes_.fetch_add(bytes.size(), std::memory_order_acq_rel);
  std::vector<std::uint8_t> chunk(bytes.begin(), bytes.end());
  if (feed_thread_running()) {
    (void)feed_->push(FeedItem{std::move(chunk), std::nullopt});
  } else {
    feed_output(std::move(chunk));
  }
}

// The exit takes the same way as output, so it is handled after the chunks that came before it.
void Terminal::exited(std::uint32_t code, bool success) {
  if (feed_thread_running()) {
    // The watcher's hold may be the last one on a closed terminal: the exit
    // is fed before it lets go, or the end would drop it and the stop
    // would never be told.
    if (feed_->push(FeedItem{{}, FeedItem::Exit{code, success}})) feed_->wait_idle();
  } else {
    feed_exit(code, success);
  }
}

void Terminal::feed(FeedItem item) {
  if (item.exit) {
    feed_exit(item.exit->code, item.exit->success);
  } else {
    feed_output(std::move(item.bytes));
  }
}

// The model takes the bytes first, as a view, and only then are they moved into an event. Size is
// noted at the start because it is needed after that move.
void Terminal::feed_output(std::vector<std::uint8_t> bytes) {
  const size_t size = bytes.size();
  term::TermEffects effects;
  {
    // Held over both model and ring: a resize() in between would make viewers replay the bytes at
    // another size than the model used.
    std::lock_guard stream(stream_mutex_);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    effects = with_model([&](term::TerminalModel& model) { return model.advance(text); });
    if (size <= terminal::kMaxOutputChunk) {
      if (size > 0) publish(terminal::event::Output{host_wire::Bytes(std::move(bytes))});
    } else {
      // Larger chunks are split at the maximum: two and a half times kMaxOutputChunk gives two
      // full records and one of half the size. An empty chunk makes no record.
      for (size_t at = 0; at < size; at += terminal::kMaxOutputChunk) {
        const size_t n = std::min(terminal::kMaxOutputChunk, size - at);
        publish(terminal::event::Output{host_wire::Bytes(bytes.begin() + at, bytes.begin() + at + n)});
      }
    }
    if (effects.bell) publish(terminal::event::Bell{});
  }

  // The emulator's answers (cursor reports, device attributes) go back to
  // the program even when no desktop is attached.
  if (!effects.reply.empty()) answer(std::move(effects.reply));

  namespace observe = ::attention::observe;
  // Told after the stream lock is released. The notification titles and bodies may be viewed
  // rather than copied, so effects has to live until attend() returns.
  std::vector<::attention::Observation> seen;
  seen.reserve(1 + effects.notifications.size() + (effects.bell ? 1 : 0));
  seen.emplace_back(observe::Output{size});
  for (const auto& n : effects.notifications) {
    std::optional<std::string_view> title;
    if (n.title) title = *n.title;
    seen.emplace_back(observe::Notify{title, n.body});
  }
  if (effects.bell) seen.emplace_back(observe::Bell{});
  attend(seen);
  fed_bytes_.fetch_add(size, std::memory_order_acq_rel);
}

// Records how the program ended, then tells subscribers, then the tracker. The status is stored
// before the Exited event is published, so whoever receives the event and asks status() sees the
// end already.
void Terminal::feed_exit(std::uint32_t code, bool success) {
  std::optional<std::string> missing;
  if (!success) {
    std::lock_guard lock(pty_set_mutex_);
    missing = missing_program_;
  }
  TerminalStatus status = success ? TerminalStatus(terminal::status::Completed{code})
                                  : TerminalStatus(terminal::status::Failed{code, std::move(missing)});
  {
    std::lock_guard lock(live_mutex_);
    live_.status = status;
  }
  {
    std::lock_guard lock(watch_mutex_);
    // No program is left to take a submitted line, so the watch for it ends.
    watch_.reset();
  }
  publish(terminal::event::Exited{std::move(status)});
  const ::attention::Observation exit =
      ::attention::observe::Exit{success, code, stop_asked_.load(std::memory_order_acquire)};
  attend(std::span(&exit, 1));
  // Replaced (a Restart): the node is the newer terminal's again.
  std::shared_ptr<Terminal> successor;
  {
    std::lock_guard lock(successor_mutex_);
    // The pointer is taken under the lock but used after it, so tell_status() runs without
    // successor_mutex_ held.
    successor = successor_.lock();
  }
  if (successor) successor->tell_status();
}

// Tries the stored session without a lock first, the usual case once the program runs.
void Terminal::answer(std::string reply) {
  std::vector<std::uint8_t> bytes(reply.begin(), reply.end());
  if (pty::PtySession* session = pty()) {
    (void)session->enqueue(std::move(bytes), false);
    return;
  }
  std::lock_guard lock(pty_set_mutex_);
  // Looked up again because set_pty() may have stored the session while this call waited for the
  // lock. If it has not, it cannot drain the list before the reply below is in it.
  if (pty::PtySession* session = pty()) {
    (void)session->enqueue(std::move(bytes), false);
    return;
  }
  // A program that asks at once would wait for ever for a dropped answer:
  // keep it until the session is stored.
  pending_replies_.push_back(std::move(bytes));
}

// Stores the session once; a second one is dropped. What was kept is queued before the pointer is
// published, since a writer that sees the pointer no longer takes this lock and could overtake the
// kept input.
void Terminal::set_pty(std::unique_ptr<pty::PtySession> session) {
  std::lock_guard lock(pty_set_mutex_);
  if (pty_owner_) return;
  pty_owner_ = std::move(session);
  // Earlier answers first; later ones wait for this lock until the
  // session is published below, so their order holds.
  for (auto& reply : pending_replies_) (void)pty_owner_->enqueue(std::move(reply), false);
  pending_replies_.clear();
  for (auto& [bytes, submit] : pending_writes_) (void)pty_owner_->enqueue(std::move(bytes), submit);
  pending_writes_.clear();
  start_queued_ = false;
  // The release store comes last, so a thread that reads the pointer without the lock finds a
  // session that already holds the kept replies and writes, in that order.
  pty_.store(pty_owner_.get(), std::memory_order_release);
}

// Opens the time in which write() keeps input instead of failing with not_running. It ends with
// set_pty() or not_started(); a call after the session is stored changes nothing.
void Terminal::start_queued() {
  std::lock_guard lock(pty_set_mutex_);
  if (!pty_owner_) start_queued_ = true;
}

void Terminal::not_started(std::string_view reason) { not_started(fmt::format("korvaled: {}", reason), std::nullopt); }

void Terminal::not_started(const TerminalError& error) {
  not_started(error.start_failure_line(), error.missing_program);
}

// Shows a failed start as if a program had printed the line and exited with code 1, so viewers and
// tracker learn of it by the usual path. missing_program_ must be set before exited(), because
// feed_exit() copies it into the status. Input kept for the start is discarded.
void Terminal::not_started(std::string line, std::optional<std::string> missing_program) {
  {
    std::lock_guard lock(pty_set_mutex_);
    start_queued_ = false;
    pending_writes_.clear();
    pending_replies_.clear();
    missing_program_ = std::move(missing_program);
  }
  line += "\r\n";
  output(std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
  exited(1, false);
}

// With a session, the bytes are queued to it at once. Without one they are kept if a start is
// queued, and refused otherwise. A kept write arms no submit watch.
std::expected<void, pty::PtyError> Terminal::write(std::vector<std::uint8_t> bytes, bool submit) {
  // Whatever it was ready for, what is typed now takes it.
  prompt_reset(sys::now_ms());
  tell({});
  pty::PtySession* session = pty();
  if (session == nullptr) {
    std::unique_lock lock(pty_set_mutex_);
    // The session may have been stored since the first look; then the write goes on below like any
    // other.
    session = pty();
    if (session == nullptr) {
      if (!start_queued_) return std::unexpected(pty::PtyError::not_running());
      pending_writes_.emplace_back(std::move(bytes), submit);
      // Released first so that the observers called by typed() do not run under the start lock.
      lock.unlock();
      typed();
      return {};
    }
  }
  typed();
  std::optional<::attention::SubmitWatch> armed;
  // Has to come before the bytes are moved into the queue.
  if (submit) armed = arm_watch(bytes);
  // Every write ends the watch of the write before it.
  std::lock_guard lock(watch_mutex_);
  // The lock covers both queueing and storing the watch, so with two writers at once the watch
  // belongs to the write queued last. If queueing fails, no watch remains.
  watch_.reset();
  auto queued = session->enqueue(std::move(bytes), submit);
  if (queued) watch_ = std::move(armed);
  return queued;
}

// Like write(), but passes a deadline to the session, for input that may find its queue full.
std::expected<void, pty::PtyError> Terminal::write_within(std::vector<std::uint8_t> bytes, bool submit,
                                                          std::chrono::steady_clock::time_point deadline) {
  pty::PtySession* session = pty();
  // Not started yet: kept for the start like any write.
  if (session == nullptr) return write(std::move(bytes), submit);
  prompt_reset(sys::now_ms());
  tell({});
  typed();
  std::optional<::attention::SubmitWatch> armed;
  if (submit) armed = arm_watch(bytes);
  // No watch lock while waiting: the output feed takes it, and a program
  // that writes as it reads (an echo) makes room only while its output
  // flows. The new watch replaces whatever a write queued meanwhile set.
  {
    std::lock_guard lock(watch_mutex_);
    watch_.reset();
  }
  auto queued = session->enqueue_within(std::move(bytes), submit, deadline);
  // A write that failed or was no submission leaves the watch as it is, cleared above or set by
  // another write.
  if (queued && armed) {
    std::lock_guard lock(watch_mutex_);
    watch_ = std::move(armed);
  }
  return queued;
}

// Lets a desktop send numbered input again without it being typed twice. If its last number was 7,
// a repeated 7 or a late 5 returns false, while 8 or 12 is written, as holes are accepted. Number
// 0 means unnumbered: it is written without a check and remembers nothing.
std::expected<bool, pty::PtyError> Terminal::write_sequenced(std::vector<std::uint8_t> bytes, std::uint64_t seq,
                                                             bool submit, const std::string& desktop) {
  // Fixed before input_mutex_ is taken, so time spent waiting behind another input counts towards
  // the limit.
  const auto deadline = std::chrono::steady_clock::now() + kInputRoomWait;
  if (seq == 0) {
    TRY(write_within(std::move(bytes), submit, deadline));
    return true;
  }
  // Held through the write, so two numbered inputs cannot both pass the check or change places on
  // the way to the session.
  std::lock_guard lock(input_mutex_);
  const auto last = last_input_seq_.find(desktop);
  if (last != last_input_seq_.end() && seq <= last->second) return false;
  TRY(write_within(std::move(bytes), submit, deadline));
  // Reached only after a successful write; after a failure the same number may be tried again.
  last_input_seq_[desktop] = seq;
  return true;
}

namespace {

bool is_ascii_alnum(std::uint8_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Cursor and page keys alone, as a terminal sends them in either cursor
// mode: a person moving through a question's options.
bool moves_only(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return false;
  // Walks whole sequences: ESC [ A then ESC [ 6 ~ advances by 3 and 4 and gives true. ESC [ A
  // followed by a letter leaves one byte, too short for a sequence, and gives false.
  for (std::size_t i = 0; i < bytes.size();) {
    if (bytes.size() - i < 3 || bytes[i] != 27) return false;
    const std::uint8_t intro = bytes[i + 1];
    const std::uint8_t final = bytes[i + 2];
    if ((intro == '[' || intro == 'O') && final >= 'A' && final <= 'D') {
      i += 3;
    } else if (intro == '[' && (final == '5' || final == '6') && bytes.size() - i >= 4 && bytes[i + 3] == '~') {
      i += 4;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

// The order of the checks decides: a line end anywhere makes an answer before the single keys are
// looked at. So "y" is Key, "y" with a carriage return is Answer, a lone ESC is Cancel, ESC [ A is
// Move, and "yes" is None.
InputKind classify_input(std::span<const std::uint8_t> bytes, bool submit) {
  if (submit) return InputKind::Answer;
  if (std::find_if(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 13 || b == 10; }) != bytes.end()) {
    return InputKind::Answer;
  }
  if (bytes.size() == 1 && bytes[0] == 27) return InputKind::Cancel;
  if (bytes.size() == 1 && is_ascii_alnum(bytes[0])) return InputKind::Key;
  if (moves_only(bytes)) return InputKind::Move;
  return InputKind::None;
}

std::expected<bool, TerminalError> Terminal::input(std::vector<std::uint8_t> bytes, std::uint64_t seq, bool submit,
                                                   const std::optional<std::string>& desktop) {
  // Classified before the bytes are moved into the write.
  const InputKind kind = classify_input(bytes, submit);
  auto written = TRY(write_sequenced(std::move(bytes), seq, submit, desktop.value_or(std::string())));
  // A repeat was already observed the first time, so the tracker is not told again. A failed write
  // has returned on the line above, also unobserved.
  if (!written) return false;
  if (kind != InputKind::None) {
    namespace observe = ::attention::observe;
    // Cancel has no observation of its own: it is an Answer with its cancel flag set.
    const ::attention::Observation seen =
        kind == InputKind::Key    ? ::attention::Observation(observe::Key{})
        : kind == InputKind::Move ? ::attention::Observation(observe::Move{})
                                  : ::attention::Observation(observe::Answer{.cancel = kind == InputKind::Cancel});
    attend(std::span(&seen, 1));
  }
  return true;
}

std::expected<void, TerminalError> Terminal::paste(std::string_view text, bool submit) {
  // The mode comes from the model, so it reflects the output fed so far. The encoded text then
  // goes through write(), without a sequence number or a deadline.
  const bool bracketed = with_model([](term::TerminalModel& m) { return m.modes().bracketed_paste; });
  const std::string encoded = term::paste::encode_paste(text, bracketed);
  TRY(write(std::vector<std::uint8_t>(encoded.begin(), encoded.end()), submit));
  return {};
}

// Changes the program's terminal first, then model, stored size and ring. If the session refuses,
// the error returns before the other three are touched, so they still agree with each other. A
// call with the current size still goes through these steps; just the observation is skipped.
std::expected<void, TerminalError> Terminal::resize(std::uint16_t columns, std::uint16_t rows) {
  columns = at_least_two(columns);
  rows = at_least_two(rows);
  bool other_size = false;
  {
    std::lock_guard lock(live_mutex_);
    other_size = live_.columns != columns || live_.rows != rows;
  }
  if (other_size) {
    // What the program draws next is its question wrapped anew, not another.
    const ::attention::Observation resized = ::attention::observe::Resize{};
    attend(std::span(&resized, 1));
  }
  // Output not yet fed when the program learns the new size, its redraw
  // above all, is fed after the size change, in the model and in the ring.
  std::lock_guard stream(stream_mutex_);
  if (pty::PtySession* session = pty()) {
    TRY(session->resize(columns, rows));
  }
  with_model([&](term::TerminalModel& m) { m.resize(columns, rows); });
  {
    std::lock_guard lock(live_mutex_);
    live_.columns = columns;
    live_.rows = rows;
  }
  // publish() takes live_mutex_ itself, so the block above must have let go of it. The stream lock
  // is still held, which keeps output from slipping between the model's change and this record.
  publish(terminal::event::Resized{columns, rows});
  return {};
}

std::string Terminal::screen_text() {
  return with_model([](term::TerminalModel& m) { return m.screen_text(); });
}

term::TerminalModel::Frame Terminal::screen_frame() {
  return with_model([](term::TerminalModel& m) { return m.screen_frame(); });
}

// With a running session the writers call this before queueing the bytes, so the screen handed
// over is the one the person was typing at, without the program's reaction.
void Terminal::typed() {
  const term::TerminalModel::Frame frame = screen_frame();
  const ::attention::Observation seen = ::attention::observe::Typed{
      ::attention::observe::Screen{frame.text, frame.wrapped, frame.shift, frame.columns, frame.rows}};
  attend(std::span(&seen, 1));
}

// Numbering and delivery share one hold of live_mutex_, so subscribers get records in sequence
// order and attach() cannot fall between the two. After an erase the index stays, because the next
// subscriber has moved into that place.
void Terminal::publish(TerminalEvent event) {
  std::lock_guard lock(live_mutex_);
  TerminalRecord record = live_.ring.push(std::move(event));
  auto& subscribers = live_.subscribers;
  for (size_t i = 0; i < subscribers.size();) {
    // The last subscriber takes the record itself; the others a copy.
    if (deliver(subscribers[i], record, i + 1 == subscribers.size())) {
      ++i;
    } else {
      subscribers.erase(subscribers.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

// Returns false when the subscriber should be removed. One without a stream is sent every record;
// one with a stream must first get room from its bound. When there is none, the stream is cut and
// a StreamCut is sent instead of the record, which catch_up() can later replay from the ring.
bool Terminal::deliver(const Subscriber& subscriber, TerminalRecord& record, bool last) {
  ViewerStream* stream = subscriber.stream.get();
  if (stream == nullptr) {
    return subscriber.sender->send(LiveRecord{id_, last ? std::move(record) : record});
  }
  // The ring keeps the record for the catch-up under way.
  if (stream->lagging()) return !subscriber.sender->closed();
  // Worked out before the record may be moved away; the same amount is given back if the send
  // fails.
  const size_t cost = queued_cost(record);
  if (!stream->bound().take(cost)) {
    stream->cut();
    return subscriber.sender->send(StreamCut{subscriber.stream, weak_from_this().lock()});
  }
  if (subscriber.sender->send(
          LiveRecord{id_, last ? std::move(record) : record, subscriber.stream, stream->generation()})) {
    return true;
  }
  stream->bound().give_back(cost);
  return false;
}

// Replays and subscribes under one lock, so no record is missed or sent twice between the two. The
// queue callback runs with live_mutex_ held and must not call methods that take it.
Attachment Terminal::attach(std::uint64_t key, RecordSender sender, const std::optional<TerminalCursor>& from,
                            std::uint64_t epoch, const std::function<void(TerminalRecords)>& queue,
                            std::shared_ptr<OutputBound> bound) {
  std::lock_guard lock(live_mutex_);
  ring::Replay replay = live_.ring.replay_from(from, epoch);
  std::vector<TerminalRecord> records;
  records.reserve(replay.records.size() + 1);
  // The gap notice carries sequence 0, which no real record has, since the ring numbers from 1.
  if (replay.gap) records.push_back(TerminalRecord{0, std::move(*replay.gap)});
  std::move(replay.records.begin(), replay.records.end(), std::back_inserter(records));
  auto messages = cut_into_messages(std::move(records), id_, epoch, true);
  if (!messages.empty()) messages.front().start_size = replay.start_size;
  for (auto& message : messages) queue(std::move(message));

  // A new attachment with the same key replaces the old one.
  std::erase_if(live_.subscribers, [&](const Subscriber& s) { return s.key == key || s.sender->closed(); });
  const std::uint64_t next = live_.ring.next_sequence();
  std::shared_ptr<ViewerStream> stream;
  // Starts at the newest sequence, as everything up to there was covered by the replay queued
  // above.
  if (bound) stream = std::make_shared<ViewerStream>(id_, std::move(bound), next - 1);
  live_.subscribers.push_back(Subscriber{key, std::move(sender), std::move(stream)});
  // With 602 to 1000 in the ring, next is 1001 and the length 399, which gives 602 and 1000. A new
  // ring gives 1 and 0.
  return Attachment{epoch, next - live_.ring.len(), next - 1};
}

// Takes one bounded step from the stream's last delivered record. The step reports ended if the
// stream is no longer subscribed, for instance after an attachment with the same key took its
// place, and live once nothing is left to replay.
CatchUpStep Terminal::catch_up(ViewerStream& stream, std::uint64_t epoch) {
  std::lock_guard lock(live_mutex_);
  const auto& subscribers = live_.subscribers;
  if (std::none_of(subscribers.begin(), subscribers.end(),
                   [&](const Subscriber& s) { return s.stream.get() == &stream; })) {
    return CatchUpStep{.ended = true};
  }
  // The cursor is built with the same epoch it is compared to, so a gap here can only come from
  // eviction.
  ring::Replay replay = live_.ring.replay_from(TerminalCursor{epoch, stream.delivered()}, epoch,
                                               ring::ReplayLimit{kMaxRecordsPerMessage, kMaxMessageWeight});
  std::vector<TerminalRecord> records;
  records.reserve(replay.records.size() + 1);
  if (replay.gap) records.push_back(TerminalRecord{0, std::move(*replay.gap)});
  std::move(replay.records.begin(), replay.records.end(), std::back_inserter(records));

  CatchUpStep step;
  if (!records.empty()) {
    // The gap notice may push one record out of the first message; it
    // comes with the next step.
    auto messages = cut_into_messages(std::move(records), id_, epoch, true);
    TerminalRecords& first = messages.front();
    first.start_size = replay.start_size;
    // Progress moves to the last record of this message alone, so anything cut off behind it is
    // replayed next time. A message ending in the gap notice has no real sequence to note.
    if (first.items.back().sequence != 0) stream.set_delivered(first.items.back().sequence);
    step.message = std::move(first);
  }
  // Checked under the lock that publish() needs, so no record can arrive between finding the
  // stream level with the ring and resuming it.
  if (stream.delivered() >= live_.ring.last_sequence()) {
    stream.resume();
    step.live = true;
  }
  return step;
}

// Delivery notices a closed sender only when something is published, so a quiet terminal would
// keep it until this is called.
void Terminal::prune_subscribers() {
  std::lock_guard lock(live_mutex_);
  std::erase_if(live_.subscribers, [](const Subscriber& s) { return s.sender->closed(); });
}

TerminalStatus Terminal::status() {
  std::lock_guard lock(live_mutex_);
  return live_.status;
}

// False once the program has ended, empty while no session is stored, otherwise the session's own
// answer.
std::optional<bool> Terminal::foreground_job() {
  if (!status().running()) return false;
  pty::PtySession* session = pty();
  if (session == nullptr) return std::nullopt;
  return session->foreground_job();
}

std::pair<std::uint16_t, std::uint16_t> Terminal::size() {
  std::lock_guard lock(live_mutex_);
  // Both values are read under one lock, so they belong to the same resize.
  return {live_.columns, live_.rows};
}

std::uint64_t Terminal::last_sequence() {
  std::lock_guard lock(live_mutex_);
  return live_.ring.last_sequence();
}

size_t Terminal::subscriber_count() {
  std::lock_guard lock(live_mutex_);
  // Can include subscribers whose sender has closed but who have not been removed yet.
  return live_.subscribers.size();
}

}  // namespace korvaled::terminals
