#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

// The process-wide record of local handshakes in progress, per address.
// A caller that stops waiting for a handshake leaves it running and marks
// it abandoned; while an abandoned handshake of an address still runs, new
// attempts to that address are refused at once instead of piling up behind
// a service that accepts connections but never answers.
namespace host_client::client::handshakes {

// One registered attempt; dropping it takes the attempt out of the record
// (and the address's entry once nothing of it runs).
class Running {
 public:
  Running(std::string address, std::uint64_t id) : address_(std::move(address)), id_(id) {}
  Running(Running&& other) noexcept : address_(std::move(other.address_)), id_(other.id_) { other.id_ = 0; }
  Running& operator=(Running&&) = delete;
  Running(const Running&) = delete;
  ~Running();

  const std::string& address() const { return address_; }
  std::uint64_t id() const { return id_; }

 private:
  std::string address_;
  std::uint64_t id_;  // 0 once moved from
};

// Registers a new attempt for `address`, or answers how long the oldest
// abandoned attempt that still runs has been running.
std::expected<Running, std::chrono::nanoseconds> start(const std::string& address);

// The caller of attempt `id` stopped waiting; marked only while it runs.
void abandon(const std::string& address, std::uint64_t id);

// How many attempts of `address` run now (for tests).
size_t running(const std::string& address);

}  // namespace host_client::client::handshakes
