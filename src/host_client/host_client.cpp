#include "host_client/host_client.h"

#include <sys/socket.h>

#include <thread>

#include <fmt/format.h>

#include "host_client/handshakes.h"
#include "host_client/internal/shared_state.h"
#include "host_wire/codec.h"
#include "platform/sys/thread.h"

namespace host_client::client {

namespace body = hw::body;
using Clock = HostClient::Clock;

namespace {

// A reply of the wrong kind to a step of the opening exchange, its host
// error kept when it is one (a version no side shares, an attach refused).
ClientError unexpected_reply(std::string_view step, const hw::FrameBody& reply) {
  if (const auto* response = std::get_if<body::Response>(&reply); response && !response->payload.is_ok()) {
    const hw::StructuredError& error = *response->payload.error();
    return ClientError::answered(error, fmt::format("the {} was refused: {}", step, error.words()));
  }
  return ClientError::protocol(fmt::format("unexpected {} reply {}", step, reply.debug_text()));
}

// How a refused attach is told: what the refusal means, not its name.
std::string_view refusal_words(hw::RefusalReason reason) {
  switch (reason) {
    case hw::RefusalReason::AuthenticationFailed:
      return "the service token did not match";
    case hw::RefusalReason::WriterAlreadyAttached:
      return "another desktop already drives it";
    case hw::RefusalReason::WorkspaceGone:
      return "its workspace is gone";
  }
  return "it gave no reason";
}

}  // namespace

std::vector<std::string> remote_capabilities() { return hw::all_capabilities(); }

HostClient::HostClient(transport::SharedStream stream, std::shared_ptr<SharedState> shared)
    : stream_(std::move(stream)), shared_(std::move(shared)) {}

HostClient::~HostClient() {
  // Nobody can send on this connection any more: end it, so that the
  // host lets the connection go (a link over pipes ends when its write end
  // closes with this client), and end the reader.
  if (stream_.write) ::shutdown(stream_.write->get(), SHUT_RDWR);
  reader_.stop();
  reader_.join();
}

bool HostClient::writable() const { return shared_->writable.load(); }
hw::Access HostClient::admitted() const { return shared_->admitted.load(); }
bool HostClient::driver_answering() const { return shared_->driver_answering.load(); }
std::uint64_t HostClient::checkout_moves() const { return shared_->checkout_moves.load(); }

void HostClient::hang_up() const {
  if (stream_.write) ::shutdown(stream_.write->get(), SHUT_RDWR);
  if (stream_.read && stream_.read != stream_.write) ::shutdown(stream_.read->get(), SHUT_RDWR);
  // A pipe cannot be shut down: its reader is stopped instead.
  reader_.stop();
}

bool HostClient::has_capability(std::string_view word) const {
  return hw::has_capability(negotiated_.capabilities, word);
}

std::expected<hw::FrameBody, ClientError> HostClient::request_within(hw::FrameBody request,
                                                                     std::chrono::nanoseconds timeout) const {
  std::uint64_t id;
  {
    std::lock_guard lock(next_id_mutex_);
    id = next_request_id_++;
  }
  sys::OneShot<hw::FrameBody> answer;
  bool unanswerable = false;
  {
    std::lock_guard lock(shared_->pending_mutex);
    unanswerable = shared_->reader_ended;
    if (!unanswerable) shared_->pending.insert_or_assign(id, answer.sender());
  }
  hw::HostFrame frame;
  frame.protocol_version = hw::kProtocolVersion;
  frame.session_epoch = negotiated_.host_epoch;
  frame.request_id = id;
  frame.body = std::move(request);
  {
    std::lock_guard lock(shared_->write_mutex);
    auto bytes = hw::codec::encode_frame(frame);
    if (!bytes) return std::unexpected(ClientError::codec(std::move(bytes.error())));
    if (auto written = hw::codec::write_all(stream_.write->get(), *bytes); !written) {
      return std::unexpected(ClientError::codec(std::move(written.error())));
    }
  }
  // Nothing reads this connection any more; the write went through only
  // because the stream is still open on our side.
  if (unanswerable) return std::unexpected(ClientError::closed());
  sys::RecvStatus status = sys::RecvStatus::Closed;
  std::optional<hw::FrameBody> reply;
  const auto now = Clock::now();
  if (timeout > std::chrono::nanoseconds::zero() && timeout >= Clock::time_point::max() - now) {
    reply = answer.wait();  // a limit past the end of the clock: no limit
    status = reply ? sys::RecvStatus::Ok : sys::RecvStatus::Closed;
  } else {
    reply = answer.wait_until(now + std::max(timeout, std::chrono::nanoseconds::zero()), &status);
  }
  if (reply) return std::move(*reply);
  if (status == sys::RecvStatus::Timeout) return std::unexpected(ClientError::timeout());
  return std::unexpected(ClientError::closed());
}

std::expected<void, ClientError> HostClient::expect_ok(hw::FrameBody request) const {
  auto reply = request_within(std::move(request), timeout_);
  if (!reply) return std::unexpected(std::move(reply.error()));
  if (const auto* response = std::get_if<body::Response>(&*reply)) {
    if (response->payload.is_ok()) return {};
    const hw::StructuredError& error = *response->payload.error();
    return std::unexpected(ClientError::answered(error, error.words()));
  }
  return std::unexpected(ClientError::protocol("unexpected reply " + reply->debug_text()));
}

// ---- opening a connection

std::expected<Attached, ClientError> HostClient::open(transport::SharedStream stream, const std::string& credential,
                                                      const std::string& desktop_id, hw::Access access, bool take_over,
                                                      std::vector<std::string> capabilities,
                                                      std::optional<Clock::time_point> deadline, bool patient) {
  auto shared = std::make_shared<SharedState>();
  shared->write = stream.write;
  auto records = std::make_shared<sys::Channel<hw::terminal::TerminalRecords>>();
  auto read = stream.read;
  std::shared_ptr<HostClient> client(new HostClient(std::move(stream), shared));
  // The reader runs before anything is sent: the opening answers reach
  // their requests through it like every later answer.
  if (auto started = start_reader(client->reader_, std::move(read), records, std::move(shared)); !started) {
    return std::unexpected(ClientError::protocol(started.error()));
  }

  auto step_limit = [&](std::chrono::nanoseconds otherwise) -> std::chrono::nanoseconds {
    if (patient) return std::chrono::nanoseconds::max();
    if (!deadline) return otherwise;
    return std::max(std::chrono::nanoseconds::zero(), std::chrono::nanoseconds(*deadline - Clock::now()));
  };

  hw::HandshakeRequest hello{hw::kProtocolRange, hw::kSchemaRange, std::move(capabilities)};
  auto answer = client->request_within(body::HandshakeRequest{std::move(hello)}, step_limit(kRequestTimeout));
  if (!answer) return std::unexpected(std::move(answer.error()));
  auto* handshake = std::get_if<body::Handshake>(&*answer);
  if (handshake == nullptr) {
    return std::unexpected(unexpected_reply("handshake", *answer));
  }
  client->negotiated_ = std::move(handshake->payload);

  if (access == hw::Access::Relay && !client->has_capability("relay_access")) {
    return std::unexpected(ClientError::relay_unsupported());
  }
  auto admission = client->request_within(body::Attach{hw::Attach{desktop_id, credential, access, take_over}},
                                          step_limit(client->timeout_));
  // A host that offered "relay_access" knows relaying: a connection that
  // ends during its attach ended (the service restarting, a cut), and is
  // tried again as such rather than taken for a host to update.
  if (!admission) return std::unexpected(std::move(admission.error()));
  const auto* outcome = std::get_if<body::AttachmentAdmission>(&*admission);
  if (outcome == nullptr) {
    return std::unexpected(unexpected_reply("attach", *admission));
  }
  if (const auto* refused = std::get_if<hw::admission::Refused>(&outcome->payload)) {
    return std::unexpected(ClientError::refused(std::string(refusal_words(refused->reason))));
  }
  const auto& admitted = std::get<hw::admission::Admitted>(outcome->payload);
  client->shared_->writable.store(admitted.access == hw::Access::Writable);
  client->shared_->admitted.store(admitted.access);
  return Attached{std::move(client), Receiver<hw::terminal::TerminalRecords>(std::move(records))};
}

std::expected<Attached, ClientError> HostClient::connect_over_until(transport::SharedStream stream,
                                                                    std::string credential, std::string desktop_id,
                                                                    hw::Access access, bool take_over,
                                                                    std::vector<std::string> capabilities,
                                                                    std::optional<Clock::time_point> deadline) {
  return open(std::move(stream), credential, desktop_id, access, take_over, std::move(capabilities), deadline, false);
}

std::expected<Attached, ClientError> HostClient::connect_as_within(std::string_view address, std::string credential,
                                                                   std::string desktop_id, hw::Access access,
                                                                   bool take_over, std::chrono::nanoseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  const std::string address_text(address);
  auto running = handshakes::start(address_text);
  if (!running) return std::unexpected(ClientError::handshake_stuck(running.error()));
  const std::uint64_t attempt = running->id();

  auto parsed = transport::Address::parse(address_text);
  if (!parsed) return std::unexpected(ClientError::connect(address_text, std::move(parsed.error())));
  auto connected = transport::connect_within(*parsed, timeout);
  if (!connected) return std::unexpected(ClientError::connect(address_text, std::move(connected.error())));
  auto stream = transport::SharedStream::socket(std::move(*connected));

  using Result = std::expected<Attached, ClientError>;
  sys::OneShot<Result> result;
  try {
    std::thread thread([guard = std::move(*running), sender = result.sender(), stream = std::move(stream),
                        credential = std::move(credential), desktop_id = std::move(desktop_id), access,
                        take_over]() mutable {
      sys::set_thread_name("korvale-handshake");
      // Waits for the host as long as the connection lasts: a caller that
      // gave up leaves this attempt behind as the sign of a hung service.
      // A client attached after its caller left is dropped here, which ends
      // its connection.
      sender.send(open(std::move(stream), credential, desktop_id, access, take_over, remote_capabilities(),
                       std::nullopt, true));
      // The guard goes last, after the result.
    });
    // Detached: a handshake its caller gave up on stays as the sign of a hung service (handshakes.h) until it answers.
    thread.detach();
  } catch (const std::system_error& error) {
    return std::unexpected(ClientError::protocol(error.code().message()));
  }

  sys::RecvStatus status = sys::RecvStatus::Closed;
  auto outcome = result.wait_until(deadline, &status);
  if (outcome) return std::move(*outcome);
  if (status == sys::RecvStatus::Closed) return std::unexpected(ClientError::closed());
  handshakes::abandon(address_text, attempt);
  return std::unexpected(ClientError::timeout());
}

}  // namespace host_client::client
