/*
 * Carries the relayer's questions to the connection that attends a layer, and the answers back.
 * stamp() files a numbered question under the mutex, puts it through that connection's asker, then
 * sleeps until answer() fills it in, release() marks it gone or the limit passes. The thread in
 * stamp() is the one that erases the question; the other two just mark it and notify.
 */
#include "korvaled/attendance/relay_attendance.h"

#include <algorithm>
#include <tuple>

namespace korvaled::attendance {

bool RelayAttendance::LayerLess::operator()(const host_wire::bridge::LayerKey& a,
                                            const host_wire::bridge::LayerKey& b) const {
  return std::tie(a.workspace, a.canvas, a.layer) < std::tie(b.workspace, b.canvas, b.layer);
}

void RelayAttendance::attend(std::uint64_t conn, const host_wire::bridge::LayerKey& layer, bool attended, bool stamps,
                             Asker asker) {
  std::function<void()> looked_at;
  {
    std::lock_guard lock(mutex_);
    auto& attendants = layers_[layer];
    // The old entry goes first, so a connection that attends again moves to the back: with 1 and 2
    // attending, another attend from 1 gives 2, 1, and 1 is asked next.
    std::erase_if(attendants, [&](const Attendant& a) { return a.conn == conn; });
    if (attended) attendants.push_back({conn, stamps, std::move(asker)});
    if (attendants.empty()) layers_.erase(layer);
    // Copied so that it runs after the lock is let go and may call back into this object.
    looked_at = looked_at_;
  }
  generation_.fetch_add(1, std::memory_order_acq_rel);
  if (looked_at) looked_at();
}

void RelayAttendance::answer(std::uint64_t conn, std::uint64_t ask, host_wire::relay::StampAnswer stamp) {
  std::lock_guard lock(mutex_);
  const auto found = questions_.find(ask);
  // Only the connection it was put to answers a question.
  if (found == questions_.end() || found->second.conn != conn || found->second.answer) return;
  found->second.answer = std::move(stamp);
  answered_.notify_all();
}

void RelayAttendance::release(std::uint64_t conn) {
  std::lock_guard lock(mutex_);
  for (auto it = layers_.begin(); it != layers_.end();) {
    std::erase_if(it->second, [&](const Attendant& a) { return a.conn == conn; });
    it = it->second.empty() ? layers_.erase(it) : std::next(it);
  }
  for (auto& [ask, question] : questions_) {
    if (question.conn == conn) question.gone = true;
  }
  answered_.notify_all();
}

std::optional<RelayAttendance::Attended> RelayAttendance::attended(const host_wire::bridge::LayerKey& layer) const {
  std::lock_guard lock(mutex_);
  const auto found = layers_.find(layer);
  if (found == layers_.end() || found->second.empty()) return std::nullopt;
  return Attended{found->second.back().stamps};
}

std::optional<host_wire::relay::StampAnswer> RelayAttendance::stamp(const host_wire::bridge::LayerKey& layer,
                                                                    const std::string& item,
                                                                    const std::optional<std::string>& from,
                                                                    const std::optional<std::string>& to,
                                                                    std::chrono::milliseconds limit) {
  Asker asker;
  host_wire::body::StampAsk ask{0, layer, item, from, to};
  {
    std::lock_guard lock(mutex_);
    const auto found = layers_.find(layer);
    if (found == layers_.end() || found->second.empty() || !found->second.back().stamps) return std::nullopt;
    asker = found->second.back().asker;
    ask.ask = ++last_ask_;
    // Filed before the asker runs: the answer may come in on another thread before the asker
    // returns, and answer() drops a number it does not find.
    questions_[ask.ask] = Question{found->second.back().conn};
  }
  // Put without the lock: the connection's writer may wait.
  const bool put = asker && asker(ask);
  std::unique_lock lock(mutex_);
  // The limit counts from here, so time spent in the asker is not part of it.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  if (put) {
    answered_.wait_until(lock, deadline, [&] {
      const auto& question = questions_.at(ask.ask);
      return question.answer.has_value() || question.gone;
    });
  }
  // Empty after a timeout, a lost connection or a failed put. An answer that arrived before its
  // connection ended is still returned.
  auto answer = std::move(questions_.at(ask.ask).answer);
  questions_.erase(ask.ask);
  return answer;
}

}  // namespace korvaled::attendance
