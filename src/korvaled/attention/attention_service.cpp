#include "korvaled/attention/attention_service.h"

#include <charconv>

#include "attention/hook_payload.h"

namespace korvaled::attention {

namespace {

class RegistryAttention : public ports::Attention {
 public:
  explicit RegistryAttention(std::shared_ptr<terminals::Registry> registry) : registry_(std::move(registry)) {}

  void subscribe(ports::AttentionSender sender) override { registry_->attention()->subscribe(std::move(sender)); }

  host_wire::body::AttentionSnapshot snapshot() override { return {registry_->attention_snapshot()}; }

  std::vector<host_wire::attention::JournalEntry> journal_since(std::uint64_t since_ms) override {
    return registry_->attention()->journal_since(since_ms);
  }

  void tick() override { registry_->attention_tick(); }

  // The terminal is named by its peer address, or by its number in this
  // service. The event's name is the one it was posted under: Codex's
  // notify payload carries none of its own. Without one, the payload's
  // "hook_event_name" names it; an event with neither tells the tracker
  // nothing and is dropped.
  void hook_event(const std::string& terminal_id, std::string_view name, std::string_view event_json) override {
    std::optional<std::string> event = name.empty() ? std::nullopt : std::optional<std::string>(name);
    if (!event) event = ::attention::str_field(::attention::parse_payload(event_json), {"hook_event_name"});
    if (!event) return;
    std::optional<std::string> peer = terminal_id;
    if (const auto number = terminal_number(terminal_id)) peer = registry_->peer_of(*number);
    if (peer) registry_->observe_hook(*peer, *event, event_json);
  }

 private:
  static std::optional<std::uint64_t> terminal_number(std::string_view text) {
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return number;
  }

  const std::shared_ptr<terminals::Registry> registry_;
};

}  // namespace

std::shared_ptr<ports::Attention> over_registry(std::shared_ptr<terminals::Registry> registry) {
  return std::make_shared<RegistryAttention>(std::move(registry));
}

}  // namespace korvaled::attention
