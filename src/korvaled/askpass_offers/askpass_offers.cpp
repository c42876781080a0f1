/*
 * Holds the latest offer together with its connection behind one mutex. Readers get a copy, so
 * theirs stays whole when the offer is replaced or dropped.
 */
#include "korvaled/askpass_offers/askpass_offers.h"

namespace korvaled::askpass_offers {

void AskpassOffers::offer(std::uint64_t conn, const host_wire::relay::AskpassOffer& offer) {
  {
    std::lock_guard lock(mutex_);
    current_ = Current{conn, {.program = offer.program,
                              .socket = offer.socket,
                              .token = offer.token,
                              .caller = offer.caller,
                              .reason = {}}};
  }
  // A release leaves this number alone: two offers and the second connection's end still read 2.
  generation_.fetch_add(1, std::memory_order_acq_rel);
}

void AskpassOffers::release(std::uint64_t conn) {
  std::lock_guard lock(mutex_);
  if (current_ && current_->conn == conn) current_.reset();
}

std::optional<host_client::remote::AskpassEnv> AskpassOffers::current() const {
  std::lock_guard lock(mutex_);
  if (!current_) return std::nullopt;
  return current_->env;
}

}  // namespace korvaled::askpass_offers
