#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "korvaled/ports/host_services.h"

// The one askpass offer the service keeps. A newer offer from any
// connection replaces the current one; the end of the connection that made
// it drops it (an older offer is not restored). Every member may be called
// from any thread; the generation rises after the new offer is in place, so
// whoever sees the new number finds that offer or a later one.
namespace korvaled::askpass_offers {

class AskpassOffers final : public ports::AskpassOffers {
 public:
  void offer(std::uint64_t conn, const host_wire::relay::AskpassOffer& offer) override;
  void release(std::uint64_t conn) override;
  std::optional<host_client::remote::AskpassEnv> current() const override;
  std::uint64_t generation() const override { return generation_.load(std::memory_order_acquire); }

 private:
  struct Current {
    std::uint64_t conn = 0;
    host_client::remote::AskpassEnv env;
  };
  mutable std::mutex mutex_;
  std::optional<Current> current_;
  std::atomic<std::uint64_t> generation_{0};
};

}  // namespace korvaled::askpass_offers
