#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host_wire/body.h"
#include "platform/sys/channel.h"

// The stream side of the attention hub and its 500 ms pass.
namespace korvaled::ports {

using AttentionSender = std::shared_ptr<sys::Channel<host_wire::attention::AttentionUpdate>>;

class Attention {
 public:
  virtual ~Attention() = default;
  virtual void subscribe(AttentionSender sender) = 0;
  virtual host_wire::body::AttentionSnapshot snapshot() = 0;
  virtual std::vector<host_wire::attention::JournalEntry> journal_since(std::uint64_t since_ms) = 0;
  virtual void tick() = 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
  // A hook event an agent posted, already matched to the terminal whose token it carried: its name
  // ("Stop", "codex-notify", ...) as the bridge got it, and its JSON.
  virtual void hook_event(const std::string& terminal_id, std::string_view name, std::string_view event_json) {}
#pragma GCC diagnostic pop
};

}  // namespace korvaled::ports
