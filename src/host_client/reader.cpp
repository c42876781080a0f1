// The one thread per connection that reads what the host sends: replies go
// to the request waiting under their id, pushes to their subscriber.
#include "host_client/internal/ping_answerer.h"
#include "host_client/internal/shared_state.h"
#include "host_wire/codec.h"
#include "platform/sys/thread.h"
#include "platform/sys/thread_set.h"

namespace host_client::client {

namespace {

namespace body = hw::body;

void route_push(hw::FrameBody& frame_body, sys::Channel<hw::terminal::TerminalRecords>& records, SharedState& shared) {
  if (auto* batch = std::get_if<body::TerminalRecords>(&frame_body)) {
    records.send(std::move(batch->payload));
  } else if (auto* update = std::get_if<body::Attention>(&frame_body)) {
    shared.attention.send(std::move(update->payload));
  } else if (auto* intent = std::get_if<body::CanvasIntent>(&frame_body)) {
    shared.intents.send(std::move(intent->payload));
  } else if (auto* note = std::get_if<body::NoteChanged>(&frame_body)) {
    shared.notes.send(NoteChange{std::move(note->workspace), std::move(note->canvas), note->node});
  } else if (auto* changed = std::get_if<body::AccessChanged>(&frame_body)) {
    // The flag first: whoever hears of the change finds it in place.
    shared.writable.store(changed->access == hw::Access::Writable);
    shared.access.send(changed->access);
  } else if (const auto* driver = std::get_if<body::DriverState>(&frame_body)) {
    shared.driver_answering.store(driver->answering);
    shared.driver.send(driver->answering);
  } else if (auto* url = std::get_if<body::OpenUrl>(&frame_body)) {
    shared.urls.send(std::move(url->url));
  } else if (auto* kept = std::get_if<body::OutboxChanged>(&frame_body)) {
    shared.outbox.send(std::move(kept->payload));
  } else if (auto* ask = std::get_if<body::StampAsk>(&frame_body)) {
    shared.stamp_asks.send(std::move(*ask));
  } else if (std::holds_alternative<body::CheckoutMoved>(frame_body)) {
    // Counted here, in frame order: an answer read after it finds it.
    shared.checkout_moves.fetch_add(1);
  }
  // Any other kind without a request id, "response" included, is dropped.
}

// Answers the host's pings with a "pong" under each ping's id, on a thread
// of its own started at the first ping, so that the reader never waits for
// the write side (the host may be waiting for the reader to read). With a
// ping answerer installed (ping_answerer.h), that thread hands each pong to
// it and writes the pong once the answerer's job has queued it again,
// vouched for: the reader never waits on the answerer either, whose loop may
// be the one that stopped. Ends, and is joined, with the reader; a job that
// runs after that finds the queue closed and sends nothing.
class Ponger {
 public:
  explicit Ponger(SharedState& shared) : shared_(shared) {}
  ~Ponger() {
    pongs_->close();
    if (thread_.joinable()) thread_.join();
  }
  Ponger(const Ponger&) = delete;
  Ponger& operator=(const Ponger&) = delete;

  void answer(const hw::HostFrame& ping) {
    hw::HostFrame pong;
    pong.protocol_version = hw::kProtocolVersion;
    pong.session_epoch = ping.session_epoch;
    pong.request_id = ping.request_id;
    pong.body = body::Pong{};
    auto bytes = hw::codec::encode_frame(pong);
    if (!bytes) return;
    if (!thread_.joinable() && !start()) return;
    pongs_->send({.bytes = std::move(*bytes)});
  }

 private:
  struct Pong {
    std::string bytes;
    // Queued again by the answerer's job: written as it is.
    bool vouched = false;
  };
  using Pongs = std::shared_ptr<sys::Channel<Pong>>;

  bool start() {
    try {
      thread_ = sys::spawn_thread("korvale-host-client-pong", [pongs = pongs_, &shared = shared_] {
        while (auto pong = pongs->recv()) {
          if (!pong->vouched &&
              hand_to_ping_answerer([pongs, bytes = pong->bytes] { pongs->send({.bytes = bytes, .vouched = true}); })) {
            continue;
          }
          std::lock_guard lock(shared.write_mutex);
          // Nothing once the client has let its write side go.
          const auto write = shared.write.lock();
          if (write) (void)hw::codec::write_all(write->get(), pong->bytes);
        }
      });
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }

  SharedState& shared_;
  Pongs pongs_ = std::make_shared<sys::Channel<Pong>>();
  std::thread thread_;
};

void read_loop(std::shared_ptr<const sys::Fd> read,
               std::shared_ptr<sys::Channel<hw::terminal::TerminalRecords>> records,
               std::shared_ptr<SharedState> shared, int stop_fd) {
  {
    hw::codec::FrameReader reader(read->get(), stop_fd);
    Ponger ponger(*shared);
    for (;;) {
      auto text = reader.read_body();
      // A clean end, a prefix or body cut short, a read error or a frame
      // above the bound: the stream is over or out of step.
      if (!text || !*text) break;
      auto frame = hw::codec::decode_body(**text);
      // The length was honoured, so the next frame starts where this one
      // ended: a body that does not decode is skipped.
      if (!frame) continue;
      // The host asks whether this desktop is there: a ping is never an
      // answer, whatever its id.
      if (std::holds_alternative<body::Ping>(frame->body)) {
        ponger.answer(*frame);
        continue;
      }
      if (frame->request_id) {
        std::optional<sys::OneShot<hw::FrameBody>::Sender> waiter;
        {
          std::lock_guard lock(shared->pending_mutex);
          auto it = shared->pending.find(*frame->request_id);
          if (it != shared->pending.end()) {
            waiter.emplace(std::move(it->second));
            shared->pending.erase(it);
          }
        }
        // No waiter: its request gave up, or the id was never ours.
        if (waiter) waiter->send(std::move(frame->body));
        continue;
      }
      route_push(frame->body, *records, *shared);
    }
  }
  // Every request still waiting wakes up and fails with Closed.
  std::map<std::uint64_t, sys::OneShot<hw::FrameBody>::Sender> waiting;
  {
    std::lock_guard lock(shared->pending_mutex);
    waiting.swap(shared->pending);
    shared->reader_ended = true;
  }
  waiting.clear();
  read.reset();
  records->close();
  // The subscription streams end with the connection, also while a
  // subscriber still holds the client.
  shared->urls.close();
  shared->notes.close();
  shared->intents.close();
  shared->attention.close();
  shared->outbox.close();
  shared->stamp_asks.close();
  shared->access.close();
  shared->driver.close();
}

}  // namespace

std::expected<void, std::string> start_reader(sys::ThreadSet& threads, std::shared_ptr<const sys::Fd> read,
                                              std::shared_ptr<sys::Channel<hw::terminal::TerminalRecords>> records,
                                              std::shared_ptr<SharedState> shared) {
  auto started =
      threads.spawn("korvale-host-client-reader", [read = std::move(read), records = std::move(records),
                                                   shared = std::move(shared), stop = threads.stop_fd()]() mutable {
        read_loop(std::move(read), std::move(records), std::move(shared), stop);
      });
  if (!started) return std::unexpected(started.error().text());
  return {};
}

}  // namespace host_client::client
