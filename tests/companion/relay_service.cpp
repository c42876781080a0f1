/*
 * Runs a TLS WebSocket server on one io thread, which pairs connections by channel and role and
 * passes each send on as a msg. A frame goes from a peer's read through forward, carry and deliver
 * to the outboxes of the matching peers, and may be held, delayed or dropped on the way. Test
 * threads either post work to the io thread and wait for it, or take the mutex that guards the
 * logs and counters. The calls that post and wait would block for good if made on the io thread
 * itself.
 */
#include "relay_service.h"

#include <array>
#include <deque>
#include <future>
#include <map>

#include "beast_tls.h"

namespace companion_standin {
namespace {

using namespace beast_tls;
using companion_wire::CloudRelayOp;

}  // namespace

struct Peer;

// One frame on its way: from which role on which channel.
struct Carried {
  std::string channel;
  companion_wire::Role from = companion_wire::Role::desktop;
  std::string data;
  std::chrono::steady_clock::time_point due;
};

size_t role_index(companion_wire::Role role) { return role == companion_wire::Role::desktop ? 0 : 1; }

struct RelayService::State {
  // Declared first so that it is destroyed last: the acceptor and the timer below are bound to it.
  net::io_context ioc{1};
  ssl::context tls{ssl::context::tls_server};
  tcp::acceptor acceptor{ioc};
  const std::atomic<bool>* twice = nullptr;
  const std::atomic<bool>* refuse = nullptr;

  mutable std::mutex mutex;  // guards what tests read
  std::vector<CloudRelayOp::Join> joins;
  std::vector<std::string> forwarded;
  std::optional<std::string> reject;
  std::array<size_t, 2> sent{};     // by the role that sent
  std::array<size_t, 2> carried{};  // by the role carried to
  std::array<size_t, 2> dropped{};
  // A copy of held.size() under the mutex, because the deque itself belongs to the io thread and a
  // test may not look at it.
  size_t held_count = 0;
  // The io thread's alone.
  std::vector<std::shared_ptr<Peer>> peers;
  std::chrono::milliseconds delay{0};
  std::array<bool, 2> drop_to{};
  std::optional<companion_wire::Role> hold_from;
  std::deque<Carried> held;
  std::deque<Carried> on_the_way;  // due in order, the delay being one for all
  net::steady_timer timer{ioc};
  bool timer_set = false;

  void accept();
  void tell_presence(const std::string& channel);
  void forward(const Peer& from, const std::string& data);
  // Sends the frame on, or holds it or lets it wait out the delay.
  void carry(Carried frame);
  void deliver(const Carried& frame);
  void wake_at_next();
  void leave(const std::shared_ptr<Peer>& peer);
};

// One connection. Its pending handlers each hold a shared_ptr to it, so it outlives its removal
// from the peer list until the last of them has run or been destroyed.
struct Peer : std::enable_shared_from_this<Peer> {
  websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws;
  RelayService::State& state;
  beast::flat_buffer buffer;
  std::deque<std::string> outbox;
  std::optional<CloudRelayOp::Join> joined;
  bool gone = false;
  bool deaf = false;  // reads nothing after the frame it is reading

  Peer(tcp::socket socket, RelayService::State& s) : ws(std::move(socket), s.tls), state(s) {}

  void start() {
    auto self = shared_from_this();
    ws.next_layer().async_handshake(ssl::stream_base::server, [self](beast::error_code ec) {
      if (ec) return self->end();
      self->ws.async_accept([self](beast::error_code ec2) {
        if (ec2) return self->end();
        self->read();
      });
    });
  }

  void read() {
    auto self = shared_from_this();
    ws.async_read(buffer, [self](beast::error_code ec, size_t) {
      if (ec) return self->end();
      const std::string text = beast::buffers_to_string(self->buffer.data());
      // The text is copied out and the buffer emptied first, since async_read appends and the next
      // frame would otherwise follow this one in the same buffer.
      self->buffer.consume(self->buffer.size());
      self->on_text(text);
      if (!self->gone && !self->deaf) self->read();
    });
  }

  void on_text(const std::string& text) {
    const auto op = CloudRelayOp::from_text(text);
    if (!op) return;
    // Until a join is taken, other operations are ignored; after it, only sends have an effect, so
    // a second join changes nothing.
    if (!joined) {
      const auto* join = op->get_if<CloudRelayOp::Join>();
      if (!join) return;
      std::optional<std::string> reject;
      {
        std::lock_guard lock(state.mutex);
        // Logged before the refusal is looked at, so joins() also counts the refused ones.
        state.joins.push_back(*join);
        reject = state.reject;
      }
      if (reject) {
        write(CloudRelayOp{CloudRelayOp::Error{*reject}}.to_text());
        // The connection stays open and unjoined, and a later join on it is judged afresh.
        return;
      }
      joined = *join;
      state.tell_presence(join->channel);
      return;
    }
    if (const auto* send = op->get_if<CloudRelayOp::Send>()) state.forward(*this, send->data);
  }

  void write(std::string text) {
    outbox.push_back(std::move(text));
    // The front text stays in the outbox until its write completes, so a size of 1 means no write
    // is under way. With one under way the size is at least 2 and the completion handler sends the
    // rest; Beast allows one write at a time on a stream.
    if (outbox.size() == 1) write_next();
  }

  void write_next() {
    auto self = shared_from_this();
    ws.text(true);
    // net::buffer only points at the string. Later push_backs on a deque do not move its elements,
    // so the front stays valid during the write.
    ws.async_write(net::buffer(outbox.front()), [self](beast::error_code ec, size_t) {
      if (ec) return self->end();
      self->outbox.pop_front();
      if (!self->outbox.empty()) self->write_next();
    });
  }

  void drop() {
    beast::error_code ignored;
    beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws).socket().close(ignored);
    // Called here rather than left to the aborted handlers, so the peer is off the list when drop
    // returns. Those handlers then find gone set and do nothing.
    end();
  }

  void end() {
    if (gone) return;
    gone = true;
    state.leave(shared_from_this());
  }
};

// Takes one connection and calls itself for the next. An error ends the chain, which is how
// closing the acceptor stops it.
void RelayService::State::accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (ec) return;
    if (refuse && refuse->load()) {
      beast::error_code ignored;
      socket.close(ignored);
      return accept();
    }
    auto peer = std::make_shared<Peer>(std::move(socket), *this);
    peers.push_back(peer);
    peer->start();
    accept();
  });
}

// Desktops count as a flag and companions as a number: two desktops and one companion on a channel
// give Peers{true, 1}.
void RelayService::State::tell_presence(const std::string& channel) {
  bool desktop = false;
  uint32_t companions = 0;
  for (const auto& p : peers) {
    if (p->gone || !p->joined || p->joined->channel != channel) continue;
    if (p->joined->role == companion_wire::Role::desktop) {
      desktop = true;
    } else {
      ++companions;
    }
  }
  const std::string text = CloudRelayOp{CloudRelayOp::Peers{desktop, companions}}.to_text();
  for (const auto& p : peers) {
    if (!p->gone && p->joined && p->joined->channel == channel) p->write(text);
  }
}

void RelayService::State::forward(const Peer& from, const std::string& data) {
  {
    std::lock_guard lock(mutex);
    // Logged and counted before the frame's fate is known, so held and dropped frames are
    // included.
    forwarded.push_back(data);
    ++sent[role_index(from.joined->role)];
  }
  carry({from.joined->channel, from.joined->role, data, {}});
}

void RelayService::State::carry(Carried frame) {
  // An empty hold_from equals no role, so nothing is held by default.
  if (hold_from == frame.from) {
    held.push_back(std::move(frame));
    std::lock_guard lock(mutex);
    held_count = held.size();
    return;
  }
  if (delay.count() == 0) return deliver(frame);
  frame.due = std::chrono::steady_clock::now() + delay;
  on_the_way.push_back(std::move(frame));
  wake_at_next();
}

// Keeps at most one wait pending, for the front frame. With a delay of 50 ms, frames sent at 0 and
// 20 ms are due at 50 and 70: the timer fires at 50, delivers the first and is set again for 70.
void RelayService::State::wake_at_next() {
  if (timer_set || on_the_way.empty()) return;
  timer_set = true;
  timer.expires_at(on_the_way.front().due);
  timer.async_wait([this](beast::error_code ec) {
    timer_set = false;
    if (ec) return;
    while (!on_the_way.empty() && on_the_way.front().due <= std::chrono::steady_clock::now()) {
      deliver(on_the_way.front());
      on_the_way.pop_front();
    }
    wake_at_next();
  });
}

void RelayService::State::deliver(const Carried& frame) {
  const companion_wire::Role to = companion_wire::peer_of(frame.from);
  {
    std::lock_guard lock(mutex);
    // Tested at delivery, so a frame that was held or delayed meets the setting of that moment,
    // not of when it was sent.
    if (drop_to[role_index(to)]) {
      ++dropped[role_index(to)];
      return;
    }
    // Counts frames, not writes: with two companions and forward_twice on, one frame makes four
    // writes and adds 1. It adds 1 even if nobody is there to receive.
    ++carried[role_index(to)];
  }
  const std::string text = CloudRelayOp{CloudRelayOp::Msg{frame.data}}.to_text();
  for (const auto& p : peers) {
    if (p->gone || !p->joined || p->joined->channel != frame.channel || p->joined->role != to) continue;
    p->write(text);
    if (twice && twice->load()) p->write(text);
  }
}

void RelayService::State::leave(const std::shared_ptr<Peer>& peer) {
  // Erased before presence is told, so the counts leave this peer out.
  std::erase(peers, peer);
  if (peer->joined) tell_presence(peer->joined->channel);
}

RelayService::RelayService(const TestCa& ca) : state_(std::make_shared<State>()) {
  state_->twice = &twice_;
  state_->refuse = &refuse_;
  state_->tls.use_certificate_chain(net::buffer(ca.cert_pem));
  state_->tls.use_private_key(net::buffer(ca.key_pem), ssl::context::pem);
  // Port 0 lets the system pick a free port, which local_endpoint() reports once bound.
  const tcp::endpoint at(net::ip::make_address("127.0.0.1"), 0);
  state_->acceptor.open(at.protocol());
  state_->acceptor.bind(at);
  state_->acceptor.listen();
  port_ = state_->acceptor.local_endpoint().port();
  // The first accept must be pending before the thread starts, as run() returns at once when there
  // is no work.
  state_->accept();
  thread_ = std::thread([state = state_] { state->ioc.run(); });
}

RelayService::~RelayService() {
  net::post(state_->ioc, [state = state_] {
    beast::error_code ignored;
    state->acceptor.close(ignored);
    // Loops over a copy, because drop() erases the peer from the list.
    for (auto& p : std::vector(state->peers)) p->drop();
    state->ioc.stop();
  });
  // State points at twice_ and refuse_ in this object, so the thread has to end before they are
  // destroyed.
  thread_.join();
}

void RelayService::drop_all() {
  std::promise<void> done;
  net::post(state_->ioc, [state = state_, &done] {
    for (auto& p : std::vector(state->peers)) p->drop();
    done.set_value();
  });
  done.get_future().wait();
}

void RelayService::drop(companion_wire::Role role) {
  std::promise<void> done;
  net::post(state_->ioc, [state = state_, role, &done] {
    for (auto& p : std::vector(state->peers)) {
      if (p->joined && p->joined->role == role) p->drop();
    }
    done.set_value();
  });
  done.get_future().wait();
}

void RelayService::stop_reading() {
  std::promise<void> done;
  net::post(state_->ioc, [state = state_, &done] {
    // Marks only the peers present now; connections accepted later are read as usual.
    for (auto& p : state->peers) p->deaf = true;
    done.set_value();
  });
  done.get_future().wait();
}

// Writes straight to the peers, past carry and deliver: hold, delay, drop_to and forward_twice do
// not apply, no counter moves, and the channel is not looked at.
void RelayService::inject(const std::string& data, companion_wire::Role to) {
  std::promise<void> done;
  net::post(state_->ioc, [state = state_, data, to, &done] {
    const std::string text = CloudRelayOp{CloudRelayOp::Msg{data}}.to_text();
    for (const auto& p : state->peers) {
      if (!p->gone && p->joined && p->joined->role == to) p->write(text);
    }
    done.set_value();
  });
  done.get_future().wait();
}

void RelayService::announce(uint32_t companions, companion_wire::Role to) {
  std::promise<void> done;
  net::post(state_->ioc, [state = state_, companions, to, &done] {
    // The desktop is always given as present. The claim stands until the next join or leave on the
    // channel sends the real counts.
    const std::string text = CloudRelayOp{CloudRelayOp::Peers{true, companions}}.to_text();
    for (const auto& p : state->peers) {
      if (!p->gone && p->joined && p->joined->role == to) p->write(text);
    }
    done.set_value();
  });
  done.get_future().wait();
}

namespace {

// Runs `step` on the io thread and waits for it.
template <typename Step>
void on_io(const std::shared_ptr<RelayService::State>& state, Step step) {
  std::promise<void> done;
  net::post(state->ioc, [&] {
    step(*state);
    done.set_value();
  });
  done.get_future().wait();
}

}  // namespace

// Frames already waiting keep the due time they were given; only frames carried afterwards use the
// new delay.
void RelayService::delay(std::chrono::milliseconds by) {
  on_io(state_, [by](State& s) { s.delay = by; });
}

void RelayService::drop_to(companion_wire::Role to, bool drop) {
  on_io(state_, [to, drop](State& s) {
    std::lock_guard lock(s.mutex);
    s.drop_to[role_index(to)] = drop;
  });
}

// Holds one role at a time: a second call replaces the role, while frames already held stay until
// release().
void RelayService::hold_from(companion_wire::Role from) {
  on_io(state_, [from](State& s) { s.hold_from = from; });
}

void RelayService::release() {
  on_io(state_, [](State& s) {
    // Reset before the frames are carried again, or carry would put them straight back into held.
    s.hold_from.reset();
    auto held = std::exchange(s.held, {});
    {
      std::lock_guard lock(s.mutex);
      s.held_count = 0;
    }
    for (Carried& frame : held) s.carry(std::move(frame));
  });
}

// Once traffic has settled, a role's sent frames equal those carried and dropped to the other role
// plus those held: 5 sent with 1 dropped and 2 held leaves 2 carried.
size_t RelayService::sent_by(companion_wire::Role from) const {
  std::lock_guard lock(state_->mutex);
  return state_->sent[role_index(from)];
}

size_t RelayService::carried_to(companion_wire::Role to) const {
  std::lock_guard lock(state_->mutex);
  return state_->carried[role_index(to)];
}

size_t RelayService::dropped_to(companion_wire::Role to) const {
  std::lock_guard lock(state_->mutex);
  return state_->dropped[role_index(to)];
}

size_t RelayService::held() const {
  std::lock_guard lock(state_->mutex);
  return state_->held_count;
}

// Affects joins read from now on, not peers already joined; nullopt lets joins through again.
void RelayService::reject_joins(std::optional<std::string> message) {
  std::lock_guard lock(state_->mutex);
  state_->reject = std::move(message);
}

std::vector<CloudRelayOp::Join> RelayService::joins() const {
  std::lock_guard lock(state_->mutex);
  return state_->joins;
}

std::vector<std::string> RelayService::forwarded() const {
  std::lock_guard lock(state_->mutex);
  return state_->forwarded;
}

namespace {

// How many joined connections pass `test`, counted on the io thread.
template <typename Test>
size_t count_joined(const std::shared_ptr<RelayService::State>& state, Test test) {
  std::promise<size_t> count;
  net::post(state->ioc, [state, &test, &count] {
    size_t n = 0;
    // No test of gone is needed, as a peer that ends is erased from the list in the same step.
    for (const auto& p : state->peers) n += p->joined && test(*p->joined) ? 1 : 0;
    count.set_value(n);
  });
  return count.get_future().get();
}

}  // namespace

// Connections that are open but have not joined, or whose join was refused, are not counted.
size_t RelayService::connections() const {
  return count_joined(state_, [](const CloudRelayOp::Join&) { return true; });
}

size_t RelayService::present(companion_wire::Role role) const {
  return count_joined(state_, [role](const CloudRelayOp::Join& join) { return join.role == role; });
}

}  // namespace companion_standin
