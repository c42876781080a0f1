#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "host_client/redial.h"
#include "host_client/remote.h"
#include "host_client/remote_connect.h"
#include "host_wire/relay.h"
#include "korvaled/ports/host_services.h"
#include "korvaled/relayer/reach.h"
#include "korvaled/relayer/wake.h"
#include "platform/sys/command.h"
#include "platform/sys/thread_set.h"

// The relayer's links to other machines' host services: one per (desktop,
// target), opened on a thread of its own through ssh (or wsl.exe) running
// the far `korvaled --proxy`, and shared with that thread through its slot.
namespace korvaled::relayer {

using Clock = std::chrono::steady_clock;

// Which link serves a planned machine: the desktop that planned it and the
// place its target names (ssh destination and port, WSL distribution). The
// far program's path is no part of it: a desktop names it
// "~/.korvale/bin/…" before its hub has installed it there and by its
// absolute path after, and both reach the one service of that machine. A
// link connects with the target it was last planned with.
struct LinkKey {
  std::string desktop_id;
  host_wire::relay::MachineTarget target;
  friend bool operator==(const LinkKey& a, const LinkKey& b);
};

// A total order over keys, for maps: desktop, then the target's kind and
// place.
struct LinkKeyLess {
  bool operator()(const LinkKey& a, const LinkKey& b) const;
};

enum class FailureKind : std::uint8_t {
  Transient,
  Outdated,
  NeedsUser,
  KeyChanged,
  KeyUnverified,
  // Another desktop drives the far host: it relays nothing for this one.
  Driven
};

namespace slot {
struct New {};
// A link thread is connecting. `why`: the reason the try before failed,
// which stands until this one is through (the machine's note does not
// flicker at every try).
struct Waking {
  std::optional<std::string> why;
};
struct Up {
  std::shared_ptr<host_client::remote::RemoteSession> session;
  // Told when it connected: a connection the far side drops soon after
  // counts as a refusal.
  host_client::Redial redial;
  Clock::time_point since{};
};
struct Down {
  std::string why;
  Clock::time_point retry_at;
  Clock::duration delay{};
  std::uint32_t attempts = 0;
  bool wants_prompt = false;
  host_client::Redial redial;
  // The far shell found no such program: a plan that names another one is
  // tried at once.
  bool program_missing = false;
  // Another desktop drives the far host: tried at once too when a desktop
  // that attends a layer here speaks (it may have taken the host over).
  bool driven = false;
  // The machine could not be reached or refused the login: with a machine
  // schedule (reach.h) that schedule, not `retry_at`, says when to try.
  bool machine = false;
};
}  // namespace slot

using Slot = std::variant<slot::New, slot::Waking, slot::Up, slot::Down>;

struct SharedSlot {
  std::mutex mutex;
  Slot state = slot::New{};
};

struct PreviousBackoff {
  std::uint32_t attempts = 0;
  Clock::duration delay{};
  std::string why;
  host_client::Redial redial;
};

inline constexpr auto kLongDelay = std::chrono::seconds(300);
inline constexpr int kMostWaking = 8;
inline constexpr std::string_view kFederationWord = "bridge_federation";

struct Explained {
  FailureKind kind;
  std::string why;
  host_client::Way way = host_client::Way::Answered;
  bool program_missing = false;
};

// The failed attempt's state. A transient failure, a far host another
// desktop drives, a login the host refused and a host key that changed or
// cannot be checked (the user may mend any of them at any moment) are
// retried by the machines' one policy (host_client/redial.h): about every
// second while the way to the machine is closed, backing off towards a
// minute while the host answers and refuses or drops the link; a refused
// login is tried at once too when a desktop lends a new askpass offer. An
// old far service waits five minutes: only an update there mends it, and
// a desktop that reaches the machine installs one.
slot::Down down(std::optional<PreviousBackoff> previous, std::string why, FailureKind kind, host_client::Way way,
                Clock::time_point now);
// An up link found broken at `now`: tried again at once when it had stood,
// else backed off as a refusal. `why` is the failure's own text; the state
// holds the reason in words.
slot::Down lost(const slot::Up& up, std::string_view why, std::string_view display_name, Clock::time_point now);
// The same for a link that keeps to its machine's schedule: the wait is
// the schedule's, but for a far host another desktop drives (the link's own).
slot::Down lost(const slot::Up& up, std::string_view why, const LinkKey& key, Reach& reach, Clock::time_point now);

// Whether a failure of this kind is the machine's (it could not be reached,
// or refused the login), so that its schedule counts it, rather than the
// link's own (an old far service, a far host another desktop drives).
bool of_machine(FailureKind kind);

// The reason in words for a link that failed once it was up: another
// desktop took the far host over, the far service cannot relay, the far
// service's own refusal, or the machine can't be reached now. Never the
// transport's own text.
Explained explain_lost(std::string_view failure, std::string_view display_name);

// The reason in words for a failed connection: a far service too old to
// relay by the failure's kind, the rest from ssh's fixed messages (read in
// the C locale). `server` is the far program's path: only a shell saying
// that program itself is missing or cannot run means the far side needs an
// update.
Explained explain(const host_client::client::ClientError& failure, std::string_view display_name,
                  std::string_view server);

// "user@host:port", or "wsl:distro".
std::string display_name(const host_wire::relay::MachineTarget& target);
// The bare host for ssh, "wsl:" and the distribution for WSL.
std::string policy_host(const host_wire::relay::MachineTarget& target);

// The command that reaches the far host service; starts nothing.
std::expected<sys::Command, std::string> transport_with(const host_wire::relay::MachineTarget& target,
                                                        const std::optional<host_client::remote::AskpassEnv>& askpass);

// How a link thread opens a session; replaced in tests.
using Connector = std::function<std::expected<host_client::remote::RemoteSession, host_client::client::ClientError>(
    sys::Command command, const std::string& desktop_id, const host_client::remote::ConnectOpts& opts)>;
Connector real_connector();

// What a link's thread hears from the far side, for the relayer to take.
struct FarWord {
  // The far side told of an item it keeps for another machine.
  std::atomic<bool> told{false};
  // The far side tells of its items while this stands; set before the slot
  // shows the link up.
  std::atomic<bool> listening{false};
  // The far side told of its items over this link once: it is one that
  // can, even after the connection ended.
  std::atomic<bool> listened{false};
  // The word stream ended: the connection is gone.
  std::atomic<bool> ended{false};
};

struct Link {
  std::uint64_t offer_seen = 0;
  // The attendance generation (ports::RelayAttendance) when last woken.
  std::uint64_t attend_seen = 0;
  std::shared_ptr<SharedSlot> slot = std::make_shared<SharedSlot>();
  std::shared_ptr<FarWord> word = std::make_shared<FarWord>();
  Clock::time_point last_used;
  // How long the link may carry nothing before it stands by: the idle
  // time, or a look-in's short stay.
  Clock::duration stays{};
  // Standing by: kept open but asked nothing, until an item here is for
  // its machine or the far side tells of one.
  bool standing_by = false;
  // A pass of the service relaying its machine saw it this tick, or the
  // service would have relayed it but a desktop relays the layer now.
  bool relayed = false;
  // The session whose far outbox a pass last read: a link stands by only
  // once a pass has looked at what its present connection holds.
  const void* looked_at = nullptr;
  // The far program the last try ran: when that try found no such program,
  // a plan that names another one (the desktop installed it since) is
  // tried at once.
  std::string tried_server;

  // Starts the link thread in `threads` when the link is due and fewer
  // than eight wake-ups are under way (`waking`). `rung` (may be null) is
  // rung for each item the far side keeps for another machine while the
  // link is up, and once when that word stream ends; it is also rung once
  // the link thread has its outcome.
  // `attend_generation`: the attendance's generation now, which wakes a
  // link down for a host another desktop drives once it changes. With
  // `reach`, the link dials only when its machine's schedule gives it the
  // try, and tells the schedule what the try met; a new askpass offer then
  // starts the machine's schedule over.
  void wake(const LinkKey& key, int waking, Clock::time_point now, const ports::AskpassOffers* offers,
            const Connector& connect, sys::ThreadSet& threads, std::shared_ptr<Wake> rung = nullptr,
            std::uint64_t attend_generation = 0, const std::shared_ptr<Reach>& reach = nullptr);
};

// The try a link makes under its machine's schedule: the schedule and the
// ticket of the try it gave.
struct Turn {
  // Shared: a link thread may end after the relayer that started it.
  std::shared_ptr<Reach> reach;
  std::uint64_t ticket = 0;
};

// The body of a link thread: connects, then stores the outcome in the slot.
// With `word`, an up link also gives the far side's word of each item it
// keeps for another machine: its receiver is returned, and `word` says the
// far side listens before the slot shows the link up. With a `turn`, the
// machine's schedule is told what the try met, and a failure of the
// machine waits as long as that schedule says.
std::optional<host_client::Receiver<host_wire::bridge::LayerKey>> connect_link(
    const LinkKey& key, std::optional<host_client::remote::AskpassEnv> askpass, std::optional<PreviousBackoff> previous,
    const std::shared_ptr<SharedSlot>& slot, const Connector& connect, const std::shared_ptr<FarWord>& word = nullptr,
    Turn turn = {});

}  // namespace korvaled::relayer
