// The seven kinds of push a caller asks for; terminal records always flow.
#include "host_client/internal/shared_state.h"

namespace host_client::client {

namespace body = hw::body;

namespace {

// Installs the new subscriber before the request goes out, so a push the
// host sends as soon as it has registered the subscription is not missed;
// a refused subscription gives the slot back to the one it replaced.
template <typename T>
std::expected<Receiver<T>, ClientError> subscribe(const HostClient& client, Slot<T>& slot, std::string_view word,
                                                  std::string_view missing, hw::FrameBody request) {
  // Checked before the slot is touched, so a host without the capability costs the present
  // subscriber nothing and no request is sent.
  if (!client.has_capability(word)) return std::unexpected(ClientError::unsupported(std::string(missing)));
  auto [receiver, swap] = slot.begin();
  auto answered = client.expect_ok(std::move(request));
  if (!answered) {
    // Covers a refusal by the host as well as a request that got no answer: expect_ok reports both
    // as an error.
    slot.rollback(std::move(swap));
    return std::unexpected(std::move(answered.error()));
  }
  slot.commit(std::move(swap));
  // The move has to be spelled out: a name from a structured binding is not moved implicitly on
  // return.
  return std::move(receiver);
}

}  // namespace

// These three send no request, so there is no refusal to roll back from: the new receiver is
// installed at once and the call cannot fail.
Receiver<hw::Access> HostClient::watch_access() const { return shared_->access.install(); }
Receiver<bool> HostClient::watch_driver() const { return shared_->driver.install(); }
Receiver<hw::body::StampAsk> HostClient::stamp_asks() const { return shared_->stamp_asks.install(); }

// Like the three after it, this only picks the slot, the capability word, the text for a host
// without it and the request; the order of steps is kept in subscribe.
std::expected<Receiver<std::string>, ClientError> HostClient::subscribe_urls() const {
  return subscribe(*this, shared_->urls, "open_urls", "this korvaled does not send web addresses",
                   body::UrlsSubscribe{});
}

std::expected<Receiver<NoteChange>, ClientError> HostClient::subscribe_notes() const {
  return subscribe(*this, shared_->notes, "notes", "this korvaled does not report note changes",
                   body::NotesSubscribe{});
}

std::expected<Receiver<hw::canvas::IntentRequest>, ClientError> HostClient::subscribe_intents() const {
  return subscribe(*this, shared_->intents, "canvas_intents", "this korvaled does not route canvas intents",
                   body::IntentsSubscribe{});
}

std::expected<Receiver<hw::bridge::LayerKey>, ClientError> HostClient::subscribe_outbox() const {
  return subscribe(*this, shared_->outbox, "outbox_pushes", "this korvaled does not tell of items kept for other machines",
                   body::OutboxSubscribe{});
}

// Has no slot and hands back no receiver: the caller learns only whether the host took the
// request.
std::expected<void, ClientError> HostClient::watch_checkout(std::string root) const {
  if (!has_capability("checkout_moves")) {
    return std::unexpected(ClientError::unsupported("this korvaled does not tell of checkout moves"));
  }
  return expect_ok(body::CheckoutWatch{std::move(root)});
}

// Does by hand what subscribe does, because the answer here is a snapshot of the present items and
// not a bare ok. The slot is opened before the request, so changes pushed right behind the
// snapshot reach the receiver returned with it.
std::expected<AttentionSubscription, ClientError> HostClient::subscribe_attention() const {
  if (!has_capability("attention")) {
    return std::unexpected(ClientError::unsupported("this korvaled does not report attention"));
  }
  auto [receiver, swap] = shared_->attention.begin();
  auto reply = request_within(body::AttentionSubscribe{}, timeout_);
  std::optional<ClientError> failed;
  if (!reply) {
    failed = std::move(reply.error());
  } else if (auto* snapshot = std::get_if<body::AttentionSnapshot>(&*reply)) {
    shared_->attention.commit(std::move(swap));
    return AttentionSubscription{std::move(snapshot->items), std::move(receiver)};
  } else if (const auto* response = std::get_if<body::Response>(&*reply); response && !response->payload.is_ok()) {
    const hw::StructuredError& error = *response->payload.error();
    failed = ClientError::answered(error, error.words());
  } else {
    // A plain ok lands here too: without a snapshot the caller would have no starting state to
    // apply later pushes to.
    failed = ClientError::protocol("unexpected reply " + reply->debug_text());
  }
  // Each branch that falls through to here has set `failed`, so the dereference below holds a
  // value.
  shared_->attention.rollback(std::move(swap));
  return std::unexpected(std::move(*failed));
}

}  // namespace host_client::client
