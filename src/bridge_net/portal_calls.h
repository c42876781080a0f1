#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "bridge_core/host.h"
#include "bridge_wire/response.h"
#include "platform/sys/thread_set.h"

// Portal operations run on a thread per call ("korvale-portal"), never under
// the bridge's lock: a page can take long or hang. The caller waits at most
// 60 s; a call that outlives its caller keeps running and marks its portal
// busy until it ends, and new calls on a busy portal are refused at once.
// Calls on a portal that is merely working are not refused: the runner
// serialises what must be. The calls' end joins every call's thread, so a
// call still running holds it up: the portal hub, which closes every page,
// is shut down before the bridges are.
namespace bridge_net {

class PortalCalls {
 public:
  explicit PortalCalls(std::chrono::milliseconds timeout = std::chrono::seconds(60));
  ~PortalCalls();

  bridge_wire::WireResponse run(const std::shared_ptr<bridge_core::PortalRunner>& runner, uint64_t portal,
                                const std::string& address, const bridge_wire::portal::PortalOp& op);
  bridge_wire::WireResponse close(const std::shared_ptr<bridge_core::PortalRunner>& runner, uint64_t portal);

  // Ends every wait now, as if its time had run out (the server is stopping).
  void interrupt();

  // Abandoned calls of a portal still running.
  unsigned busy_count(uint64_t portal) const;

 private:
  enum class Failure {
    Busy,      // an abandoned call still runs on the portal; nothing was run
    TimedOut,  // no answer in time; the call goes on and the portal is busy
    NoAnswer,  // the call ended without an answer
  };
  template <typename T>
  std::expected<T, Failure> call(uint64_t portal, std::function<T()> job);

  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::chrono::milliseconds timeout_;
  // Last, so that it is joined first.
  sys::ThreadSet workers_;
};

}  // namespace bridge_net
