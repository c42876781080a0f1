#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "korvaled/ports/host_services.h"

// The layers the desktops attend, and the relayer's questions to them.
// A layer is attended by the connection that said so last; when that one
// ends or lets go, by the one before it, if any. A question waits for its
// answer on the relayer's thread with no lock held; the end of the
// connection it was put to ends the wait at once. Every member may be
// called from any thread.
//
//   RelayAttendance attendance([wake] { wake->ring(); });
//   attendance.attend(conn, layer, true, true, asker);        // a connection's request
//   auto stamp = attendance.stamp(layer, "task-1", std::nullopt, "far", 2s);  // the relayer
namespace korvaled::attendance {

class RelayAttendance final : public ports::RelayAttendance {
 public:
  // `looked_at` (may be empty) is rung after every attend: the relayer
  // then looks again at once.
  explicit RelayAttendance(std::function<void()> looked_at = nullptr) : looked_at_(std::move(looked_at)) {}

  void attend(std::uint64_t conn, const host_wire::bridge::LayerKey& layer, bool attended, bool stamps,
              Asker asker) override;
  void answer(std::uint64_t conn, std::uint64_t ask, host_wire::relay::StampAnswer stamp) override;
  void release(std::uint64_t conn) override;

  std::optional<Attended> attended(const host_wire::bridge::LayerKey& layer) const override;
  std::optional<host_wire::relay::StampAnswer> stamp(const host_wire::bridge::LayerKey& layer, const std::string& item,
                                                     const std::optional<std::string>& from,
                                                     const std::optional<std::string>& to,
                                                     std::chrono::milliseconds limit) override;
  std::uint64_t generation() const override { return generation_.load(std::memory_order_acquire); }

 private:
  struct Attendant {
    std::uint64_t conn = 0;
    bool stamps = false;
    Asker asker;
  };
  struct Question {
    std::uint64_t conn = 0;
    std::optional<host_wire::relay::StampAnswer> answer;
    bool gone = false;
  };
  struct LayerLess {
    bool operator()(const host_wire::bridge::LayerKey& a, const host_wire::bridge::LayerKey& b) const;
  };

  mutable std::mutex mutex_;
  std::condition_variable answered_;
  std::function<void()> looked_at_;
  // Oldest first: the last one attends.
  std::map<host_wire::bridge::LayerKey, std::vector<Attendant>, LayerLess> layers_;
  std::map<std::uint64_t, Question> questions_;
  std::uint64_t last_ask_ = 0;
  std::atomic<std::uint64_t> generation_{0};
};

}  // namespace korvaled::attendance
