#pragma once

#include <cstdint>
#include <memory>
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
};

}  // namespace korvaled::ports
