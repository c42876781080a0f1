/*
 * Serves the bridges' terminal calls from the terminal registry. Calls that act on a terminal
 * first resolve the peer address to a running terminal through running_terminal; the others pass
 * the peer straight to the registry or to the attention component. Queries report a missing
 * terminal as an empty optional, whereas paste and input return a TerminalFailure translated from
 * the terminal's own error. Nothing is cached between calls, so each one sees the terminal that
 * serves the peer at that moment.
 */
#include "korvaled/bridges/host_port/registry_terminals.h"

#include "platform/errors/try.h"

namespace korvaled::bridges {

namespace {

using Kind = bridge_core::HostFailure::Kind;

TerminalFailure failure_of(const pty::PtyError& error) {
  switch (error.kind) {
    case pty::PtyError::Kind::NotRunning:
      return {Kind::NotRunning, error.text()};
    // A full queue gets its own kind, so a caller can tell a terminal that is running but not
    // accepting input from one that is gone.
    case pty::PtyError::Kind::QueueFull:
      return {Kind::Held, error.text()};
    default:
      return {Kind::Io, error.text()};
  }
}

TerminalFailure failure_of(const terminals::TerminalError& error) {
  // NotFound is settled first; for any other kind the cause is read from the nested pty error, so
  // the overload above decides.
  if (error.kind == terminals::TerminalError::Kind::NotFound) return {Kind::NotRunning, error.text()};
  return failure_of(error.pty);
}

class RegistryTerminals final : public TerminalAccess {
 public:
  RegistryTerminals(std::shared_ptr<terminals::Registry> registry, std::shared_ptr<ports::Attention> attention)
      : registry_(std::move(registry)), attention_(std::move(attention)) {}

  // Tests whether an id is present, not its value, so an id of 0 would still count as running.
  bool running(std::string_view peer) override { return registry_->find_running(peer).has_value(); }

  std::optional<std::uint64_t> run(std::string_view peer) override { return registry_->find_running(peer); }

  std::optional<host_wire::attention::Status> attention(std::string_view peer) override {
    auto found = running_terminal(peer);
    // The failure's reason is dropped here, as the interface promises an empty result when no
    // terminal runs.
    if (!found) return std::nullopt;
    return (*found)->attention_status();
  }

  // Goes to the registry directly, because running_terminal would fail in the very case this
  // answers: a peer whose program has ended.
  std::optional<std::string> ended(std::string_view peer) override { return registry_->ended(peer); }

  std::optional<std::string> screen(std::string_view peer) override {
    auto found = running_terminal(peer);
    if (!found) return std::nullopt;
    return (*found)->screen_text();
  }

  std::optional<std::uint64_t> ready_since(std::string_view peer) override {
    auto found = running_terminal(peer);
    if (!found) return std::nullopt;
    return (*found)->ready_since();
  }

  std::expected<void, TerminalFailure> paste(std::string_view peer, std::string_view text, bool submit) override {
    // When no terminal runs, TRY returns that failure from paste at once, so below this line found
    // is a usable terminal.
    auto found = TRY(running_terminal(peer));
    if (auto pasted = found->paste(text, submit); !pasted) {
      return std::unexpected(failure_of(pasted.error()));
    }
    return {};
  }

  std::expected<void, TerminalFailure> input(std::string_view peer, std::vector<std::uint8_t> bytes) override {
    auto found = TRY(running_terminal(peer));
    if (auto written = found->write(std::move(bytes), false); !written) {
      return std::unexpected(failure_of(written.error()));
    }
    return {};
  }

  // The agent argument is left unnamed and has no effect; the answer depends on the peer alone.
  std::optional<std::string> hold(std::string_view peer, const std::optional<std::string>&) override {
    return registry_->hold(peer);
  }

  std::optional<std::uint64_t> tokens(std::string_view peer, std::uint64_t since_ms) override {
    return registry_->tokens(peer, since_ms);
  }

  void hook_event(std::string_view peer, std::string_view kind, std::string_view payload) override {
    // Without an attention component the event is dropped silently.
    if (attention_) attention_->hook_event(std::string(peer), kind, payload);
  }

  void set_kind(std::string_view peer, AttentionKind kind) override { registry_->set_kind(peer, kind); }

 private:
  // Looks up the id and then the terminal in two separate registry calls. The terminal can
  // disappear between them, so a failed get also means not running. The shared pointer returned
  // keeps the object alive for the caller even if the registry lets go of it meanwhile.
  std::expected<std::shared_ptr<terminals::Terminal>, TerminalFailure> running_terminal(std::string_view peer) {
    const auto id = registry_->find_running(peer);
    if (!id) return std::unexpected(TerminalFailure::not_running());
    auto found = registry_->get(*id);
    if (!found) return std::unexpected(TerminalFailure::not_running());
    return std::move(*found);
  }

  // Both pointers are fixed at construction, so methods read them without a lock. The registry
  // must not be null, since it is used unchecked; attention may be.
  const std::shared_ptr<terminals::Registry> registry_;
  const std::shared_ptr<ports::Attention> attention_;
};

}  // namespace

std::shared_ptr<TerminalAccess> registry_terminals(std::shared_ptr<terminals::Registry> registry,
                                                   std::shared_ptr<ports::Attention> attention) {
  return std::make_shared<RegistryTerminals>(std::move(registry), std::move(attention));
}

}  // namespace korvaled::bridges
