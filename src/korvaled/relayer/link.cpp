#include "korvaled/relayer/link.h"

#include <fmt/format.h>

#include <limits>
#include <tuple>

#include "diag/logging.h"
#include "host_client/link_words.h"

namespace korvaled::relayer {

namespace target = host_wire::relay::target;
using host_wire::relay::MachineTarget;

namespace {

constexpr std::string_view kTarget = "korvaled::relayer";

// The place a target names, without the far program's path.
auto place_of(const MachineTarget& t) {
  return std::visit(
      [](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, target::Ssh>) {
          return std::make_tuple(0, v.host, v.user.value_or(""), v.user.has_value(), int(v.port.value_or(0)),
                                 v.port.has_value());
        } else if constexpr (std::is_same_v<T, target::Wsl>) {
          return std::make_tuple(1, v.distro, std::string(), false, 0, false);
        } else {
          return std::make_tuple(2, v.exe, v.state_dir, false, 0, false);
        }
      },
      t);
}

// The far program a target runs; none for a stand-in.
std::string_view server_of(const MachineTarget& t) {
  if (const auto* ssh = std::get_if<target::Ssh>(&t)) return ssh->server;
  if (const auto* wsl = std::get_if<target::Wsl>(&t)) return wsl->server;
  return {};
}

// A failure the user mends (a login, a host key) or another desktop's
// hold is a host that answered, whatever ssh said last.
host_client::Way way_for(FailureKind kind, host_client::Way way) {
  return kind == FailureKind::Transient ? way : host_client::Way::Answered;
}

std::uint32_t next_attempt(std::uint32_t attempts) {
  return attempts == std::numeric_limits<std::uint32_t>::max() ? attempts : attempts + 1;
}

}  // namespace

bool operator==(const LinkKey& a, const LinkKey& b) {
  return a.desktop_id == b.desktop_id && place_of(a.target) == place_of(b.target);
}

bool LinkKeyLess::operator()(const LinkKey& a, const LinkKey& b) const {
  if (a.desktop_id != b.desktop_id) return a.desktop_id < b.desktop_id;
  return place_of(a.target) < place_of(b.target);
}

bool of_machine(FailureKind kind) { return kind != FailureKind::Outdated && kind != FailureKind::Driven; }

slot::Down down(std::optional<PreviousBackoff> previous, std::string why, FailureKind kind, host_client::Way way,
                Clock::time_point now) {
  slot::Down next;
  next.attempts = previous ? next_attempt(previous->attempts) : 1;
  if (previous) next.redial = previous->redial;
  // A refused login or a host key to check is the user's to mend at any
  // moment (a key added, an agent unlocked, the old key put back): it is
  // backed off as the desktop backs it off.
  next.delay = kind == FailureKind::Outdated ? Clock::duration(kLongDelay) : next.redial.failed(way_for(kind, way));
  next.wants_prompt = kind == FailureKind::NeedsUser;
  next.driven = kind == FailureKind::Driven;
  next.machine = of_machine(kind);
  next.retry_at = now + next.delay;
  next.why = std::move(why);
  return next;
}

slot::Down lost(const slot::Up& up, std::string_view why, std::string_view name, Clock::time_point now) {
  Explained explained = explain_lost(why, name);
  slot::Down next;
  next.attempts = 1;
  next.redial = up.redial;
  // Taken over there: asked again only as a host that refuses is.
  next.delay = explained.kind == FailureKind::Driven ? next.redial.failed(host_client::Way::Answered)
                                                     : next.redial.lost(now);
  next.driven = explained.kind == FailureKind::Driven;
  next.machine = !next.driven;
  next.retry_at = now + next.delay;
  next.why = std::move(explained.why);
  return next;
}

slot::Down lost(const slot::Up& up, std::string_view why, const LinkKey& key, Reach& reach, Clock::time_point now) {
  slot::Down next = lost(up, why, display_name(key.target), now);
  if (!next.machine) return next;
  next.delay = reach.lost(machine_of(key.target), now - up.since, now);
  next.retry_at = now + next.delay;
  return next;
}

std::string display_name(const MachineTarget& t) {
  if (const auto* ssh = std::get_if<target::Ssh>(&t)) {
    std::string name = ssh->user ? fmt::format("{}@{}", *ssh->user, ssh->host) : ssh->host;
    if (ssh->port) name += fmt::format(":{}", *ssh->port);
    return name;
  }
  if (const auto* wsl = std::get_if<target::Wsl>(&t)) return "wsl:" + wsl->distro;
  return "stand-in " + std::get<target::StandIn>(t).state_dir;
}

std::string policy_host(const MachineTarget& t) {
  if (const auto* ssh = std::get_if<target::Ssh>(&t)) return ssh->host;
  return display_name(t);
}

std::expected<sys::Command, std::string> transport_with(const MachineTarget& t,
                                                        const std::optional<host_client::remote::AskpassEnv>& askpass) {
  if (const auto* ssh = std::get_if<target::Ssh>(&t)) {
    const std::string destination = ssh->user ? fmt::format("{}@{}", *ssh->user, ssh->host) : ssh->host;
    if (!host_client::remote::server_path_ok(ssh->server)) {
      return std::unexpected(fmt::format("the server path recorded for {} is not one Korvale uses", ssh->host));
    }
    std::optional<host_client::remote::AskpassEnv> env = askpass;
    if (env) env->reason = fmt::format("This PC's Korvale service connecting to {} to relay tasks", destination);
    auto command = host_client::remote::ssh_command_known_hosts(destination, ssh->port, ssh->server, env);
    if (!command) return std::unexpected(command.error());
    // ssh's messages are matched word for word: never in the user's language.
    command->env["LC_ALL"] = "C";
    return command;
  }
  if (const auto* wsl = std::get_if<target::Wsl>(&t)) {
    if (!host_client::remote::server_path_ok(wsl->server)) {
      return std::unexpected(fmt::format("the server path recorded for wsl:{} is not one Korvale uses", wsl->distro));
    }
    // wsl.exe runs only on Windows, and this service does not: such a
    // machine is relayed by the desktop that reaches it.
    return std::unexpected(fmt::format("wsl:{} is relayed only while Korvale is open on Windows", wsl->distro));
  }
  return std::unexpected(std::string("a stand-in machine is for debug builds only"));
}

Connector real_connector() {
  return [](sys::Command command, const std::string& desktop_id, const host_client::remote::ConnectOpts& opts)
             -> std::expected<host_client::remote::RemoteSession, host_client::client::ClientError> {
    return host_client::remote::connect_via_opts(std::move(command), desktop_id, host_wire::Access::Relay, false, opts);
  };
}

std::optional<host_client::Receiver<host_wire::bridge::LayerKey>> connect_link(
    const LinkKey& key, std::optional<host_client::remote::AskpassEnv> askpass, std::optional<PreviousBackoff> previous,
    const std::shared_ptr<SharedSlot>& shared, const Connector& connect, const std::shared_ptr<FarWord>& word,
    Turn turn) {
  const std::string name = display_name(key.target);
  const std::string machine = machine_of(key.target);
  Slot outcome;
  using Session = std::expected<host_client::remote::RemoteSession, host_client::client::ClientError>;
  auto command = transport_with(key.target, askpass);
  Session session = std::unexpected(command ? host_client::client::ClientError::closed()
                                            : host_client::client::ClientError::host(command.error()));
  if (command) {
    host_client::remote::ConnectOpts opts;
    opts.greeting_timeout = askpass ? std::chrono::seconds(345) : std::chrono::seconds(45);
    opts.own_group = std::holds_alternative<target::Ssh>(key.target);
    session = connect(std::move(*command), key.desktop_id, opts);
  }
  const auto now = Clock::now();
  // Whatever got through the login leaves the machine to every other try.
  bool reached = true;
  if (!session) {
    diag::debug(kTarget, "link failed", {{"machine", name}, {"error", session.error().text()}});
    Explained explained = explain(session.error(), name, server_of(key.target));
    slot::Down failed = down(previous, std::move(explained.why), explained.kind, explained.way, now);
    failed.program_missing = explained.program_missing;
    if (turn.reach && failed.machine) {
      reached = false;
      failed.delay = turn.reach->failed(machine, turn.ticket, way_for(explained.kind, explained.way), failed.why, now);
      failed.retry_at = now + failed.delay;
    }
    outcome = std::move(failed);
  } else if (!session->client->has_capability(kFederationWord)) {
    // Told by what the far service offers at its greeting, not by its words.
    slot::Down old;
    old.why = fmt::format("open Korvale to update {}", name);
    old.delay = kLongDelay;
    old.retry_at = now + kLongDelay;
    old.attempts = previous ? next_attempt(previous->attempts) : 1;
    if (previous) old.redial = previous->redial;
    outcome = std::move(old);
    diag::info(kTarget, "far service too old to relay", {{"machine", name}, {"version", session->version}});
  } else if (session->client->admitted() != host_wire::Access::Relay) {
    // Admitted read-only: another desktop drives the far host, which
    // refuses whatever this link would carry.
    slot::Down driven = down(previous, host_client::driven_words(name).why, FailureKind::Driven,
                             host_client::Way::Answered, now);
    outcome = std::move(driven);
  } else {
    diag::info(kTarget, "connected, to relay the canvases planned with it", {{"machine", name}});
    slot::Up up{std::make_shared<host_client::remote::RemoteSession>(std::move(*session))};
    if (previous) up.redial = previous->redial;
    up.redial.connected(now);
    up.since = now;
    outcome = std::move(up);
  }
  if (turn.reach && reached) turn.reach->reached(machine, turn.ticket);
  if (const auto* failed = std::get_if<slot::Down>(&outcome)) {
    // A closed way is tried about once a second for as long as a cut
    // lasts: the first ten failures in a row are said, and a new reason,
    // the rest only at debug level.
    const bool news = !previous || previous->why != failed->why || failed->attempts <= 10;
    const auto next_try = std::chrono::duration_cast<std::chrono::milliseconds>(failed->delay);
    diag::log(news ? diag::Level::Info : diag::Level::Debug, kTarget, "not relaying with it now",
              {{"machine", name}, {"why", failed->why}, {"next_try_ms", std::to_string(next_try.count())}});
  }
  // Asked before the link shows up, so that no item kept meanwhile is missed.
  std::optional<host_client::Receiver<host_wire::bridge::LayerKey>> kept;
  if (const auto* up = std::get_if<slot::Up>(&outcome); up && word) {
    if (auto subscribed = up->session->client->subscribe_outbox()) {
      kept = std::move(*subscribed);
      word->listening = true;
      word->listened = true;
    } else {
      diag::debug(kTarget, "far items told at the next look only",
                  {{"machine", name}, {"why", subscribed.error().text()}});
    }
  }
  std::lock_guard lock(shared->mutex);
  shared->state = std::move(outcome);
  return kept;
}

void Link::wake(const LinkKey& key, int waking, Clock::time_point now, const ports::AskpassOffers* offers,
                const Connector& connect, sys::ThreadSet& threads, std::shared_ptr<Wake> rung,
                std::uint64_t attend_generation, const std::shared_ptr<Reach>& reach) {
  const std::uint64_t generation = offers ? offers->generation() : 0;
  std::lock_guard lock(slot->mutex);
  bool due = false;
  bool prompt = false;
  std::optional<PreviousBackoff> previous;
  if (std::holds_alternative<slot::New>(slot->state)) {
    due = true;
  } else if (const auto* d = std::get_if<slot::Down>(&slot->state)) {
    prompt = d->wants_prompt && generation != offer_seen;
    // The machine's schedule says when a failure of the machine is tried.
    due = (reach && d->machine) || now >= d->retry_at || prompt ||
          (d->program_missing && server_of(key.target) != tried_server) ||
          (d->driven && attend_generation != attend_seen);
    previous = PreviousBackoff{d->attempts, d->delay, d->why, d->redial};
  }
  if (!due || waking >= kMostWaking) return;
  Turn turn{reach, 0};
  if (reach) {
    const std::string machine = machine_of(key.target);
    if (prompt) {
      // A desktop lends a prompt: the sign-in can be asked now, by
      // whichever link of this computer tries first.
      offer_seen = generation;
      reach->try_now(machine, now);
    }
    const auto asked = reach->ask(machine, Reach::kService, now);
    if (const auto* wait = std::get_if<Reach::Wait>(&asked)) {
      // Another link's try failed meanwhile: its reason is the machine's.
      if (wait->why) {
        if (auto* d = std::get_if<slot::Down>(&slot->state)) {
          d->why = *wait->why;
          d->retry_at = wait->until;
        } else {
          slot->state = slot::Down{.why = *wait->why, .retry_at = wait->until, .machine = true};
        }
      }
      return;
    }
    turn.ticket = std::get<Reach::Go>(asked).ticket;
  }
  offer_seen = generation;
  attend_seen = attend_generation;
  tried_server = std::string(server_of(key.target));
  std::optional<host_client::remote::AskpassEnv> askpass = offers ? offers->current() : std::nullopt;
  slot->state = slot::Waking{previous ? std::optional<std::string>(previous->why) : std::nullopt};
  word->ended = false;
  auto body = [key, askpass = std::move(askpass), previous, shared = slot, connect, rung = std::move(rung), word = word,
               turn]() mutable {
    auto kept = connect_link(key, std::move(askpass), previous, shared, connect, rung ? word : nullptr, turn);
    // The slot holds the connection: only the relayer keeps it now, and the
    // word stream ends once it drops the link.
    shared.reset();
    // The relayer acts on the outcome at once, not at its next tick.
    if (rung) rung->ring();
    if (!kept) return;
    while (kept->recv()) {
      word->told = true;
      rung->ring();
    }
    word->listening = false;
    word->ended = true;
    rung->ring();
  };
  const bool started = threads.spawn("korvaled-relay-link", std::move(body)).has_value();
  if (!started) {
    slot->state = down(previous, "could not start connecting", FailureKind::Transient, host_client::Way::Answered, now);
    if (reach) reach->give_back(machine_of(key.target), turn.ticket);
  }
}

}  // namespace korvaled::relayer
