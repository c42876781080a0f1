#include "bridge_net/portal_calls.h"

#include <atomic>
#include <condition_variable>
#include <optional>
#include <set>

namespace bridge_net {

namespace bw = bridge_wire;
using bw::ErrorCode;

// What the calls share: the busy counts, and the waits in progress so a
// stopping server can end them.
namespace {

struct Waiter {
  std::mutex mutex;
  std::condition_variable ready;
};

// One call's answer, handed from the worker to the caller.
template <typename T>
struct Reply : Waiter {
  std::optional<T> value;
  bool sender_gone = false;
  bool abandoned = false;  // set by the caller under the calls' mutex
};

}  // namespace

// Lock order: `mutex` before any reply's own mutex.
struct PortalCalls::Shared {
  mutable std::mutex mutex;  // guards busy and waits
  std::map<uint64_t, unsigned> busy;
  std::set<Waiter*> waits;
  std::atomic<bool> interrupted{false};
};

PortalCalls::PortalCalls(std::chrono::milliseconds timeout) : shared_(std::make_shared<Shared>()), timeout_(timeout) {}
PortalCalls::~PortalCalls() = default;

void PortalCalls::interrupt() {
  shared_->interrupted = true;
  std::lock_guard lock(shared_->mutex);
  for (auto* wait : shared_->waits) {
    // Taking the waiter's mutex means it is either before its check of the
    // flag or inside its wait: the notification cannot fall in between.
    std::lock_guard waiting(wait->mutex);
    wait->ready.notify_all();
  }
}

unsigned PortalCalls::busy_count(uint64_t portal) const {
  std::lock_guard lock(shared_->mutex);
  const auto it = shared_->busy.find(portal);
  return it == shared_->busy.end() ? 0 : it->second;
}

template <typename T>
std::expected<T, PortalCalls::Failure> PortalCalls::call(uint64_t portal, std::function<T()> job) {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->busy.contains(portal)) return std::unexpected(Failure::Busy);
  }
  auto reply = std::make_shared<Reply<T>>();
  auto slot = std::make_shared<std::optional<std::function<T()>>>(std::move(job));
  auto slot_mutex = std::make_shared<std::mutex>();
  const auto take_job = [slot, slot_mutex]() -> std::optional<std::function<T()>> {
    std::lock_guard lock(*slot_mutex);
    return std::exchange(*slot, std::nullopt);
  };

  // The worker's end: answers, then settles the busy count of an abandoned
  // call, also when the job throws.
  auto worker = [shared = shared_, reply, take_job, portal] {
    struct Release {
      std::shared_ptr<PortalCalls::Shared> shared;
      std::shared_ptr<Reply<T>> reply;
      uint64_t portal;
      ~Release() {
        {
          std::lock_guard lock(reply->mutex);
          reply->sender_gone = true;
        }
        reply->ready.notify_all();
        std::lock_guard lock(shared->mutex);
        if (!reply->abandoned) return;
        const auto it = shared->busy.find(portal);
        if (it != shared->busy.end() && --it->second == 0) shared->busy.erase(it);
      }
    } release{shared, reply, portal};
    if (auto job = take_job()) {
      try {
        T value = (*job)();
        std::lock_guard lock(reply->mutex);
        reply->value = std::move(value);
      } catch (...) {
        // An operation that failed abnormally has no answer.
      }
    }
  };
  if (!workers_.spawn("korvale-portal", std::move(worker))) {
    // No thread: run it here, without a time limit.
    if (auto job = take_job()) return (*job)();
    return std::unexpected(Failure::NoAnswer);
  }

  const auto deadline = std::chrono::steady_clock::now() + timeout_;
  {
    std::lock_guard calls(shared_->mutex);
    shared_->waits.insert(reply.get());
  }
  {
    std::unique_lock lock(reply->mutex);
    reply->ready.wait_until(lock, deadline,
                            [&] { return reply->value || reply->sender_gone || shared_->interrupted.load(); });
  }
  // The last look, the abandoned mark and the busy count change happen under
  // the calls' mutex, which the worker takes to settle: an answer sent before
  // this look reaches the caller, and no call is both answered and counted.
  std::lock_guard calls(shared_->mutex);
  shared_->waits.erase(reply.get());
  std::lock_guard last(reply->mutex);
  if (reply->value) return std::move(*reply->value);
  if (reply->sender_gone) return std::unexpected(Failure::NoAnswer);
  reply->abandoned = true;
  ++shared_->busy[portal];
  return std::unexpected(Failure::TimedOut);
}

bw::WireResponse PortalCalls::run(const std::shared_ptr<bridge_core::PortalRunner>& runner, uint64_t portal,
                                  const std::string& address, const bw::portal::PortalOp& op) {
  using Answer = std::expected<bw::portal::PortalReply, bridge_core::PortalFailure>;
  auto answer = call<Answer>(portal, [runner, portal, address, op]() { return runner->run(portal, address, op); });
  if (answer) {
    if (*answer) return bw::WireResponse::Portal{std::move(**answer)};
    return bw::error(answer->error().code, answer->error().message);
  }
  switch (answer.error()) {
    case Failure::Busy:
      return bw::error(ErrorCode::Conflict,
                       "the portal is still finishing an earlier operation; take a snapshot, then try again");
    case Failure::TimedOut:
      return bw::error(ErrorCode::Conflict,
                       "the portal didn't finish within 60 s; the operation may still complete. Take a snapshot "
                       "before you repeat it.");
    case Failure::NoAnswer:
      break;
  }
  return bw::error(ErrorCode::Internal, "the portal operation ended without an answer");
}

bw::WireResponse PortalCalls::close(const std::shared_ptr<bridge_core::PortalRunner>& runner, uint64_t portal) {
  auto answer = call<bool>(portal, [runner, portal]() { return runner->close(portal); });
  if (answer) return bw::WireResponse::PortalClosed{};
  switch (answer.error()) {
    case Failure::Busy:
      return bw::error(ErrorCode::Conflict, "the portal is still finishing an earlier operation; try again shortly");
    case Failure::TimedOut:
      return bw::error(ErrorCode::Conflict, "the portal is busy; it closes when its current operation ends");
    case Failure::NoAnswer:
      break;
  }
  return bw::error(ErrorCode::Internal, "the portal operation ended without an answer");
}

}  // namespace bridge_net
