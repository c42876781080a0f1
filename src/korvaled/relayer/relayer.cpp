/*
 * Runs the relay cycle on one thread and writes its audit records on another. Each tick goes
 * through the stored plans, sorts out the machines that may be relayed with, and then either makes
 * a pass under the service's lease or leaves the links to wait for the desktop that relays. A pass
 * opens links, gives topologies and crosses items while it holds the slots' locks, and deals with
 * the failures after letting them go.
 */
#include "korvaled/relayer/relayer.h"

#include "bridge_net/endpoint_name.h"
#include "diag/logging.h"
#include "korvaled/relayer/pass_state.h"
#include "platform/sys/thread.h"

namespace korvaled::relayer {

namespace hr = host_wire::relay;

namespace {

constexpr std::string_view kTarget = "korvaled::relayer";

}  // namespace

// Members are built in the header's order, not this list's: syncs_ reads notes_, so notes_ has to
// stay declared before it. The bridges, leases and attendance are copied because later members use
// them too; what is moved out of deps here is used once.
Relayer::Relayer(Deps deps, entitlement::managed::Loaded managed, Clock::time_point mono, WallClock::time_point wall)
    : sources_{.bridges = deps.bridges, .leases = deps.leases, .attendance = deps.attendance},
      sleep_(mono, wall),
      notes_(std::move(managed), deps.bridges, AuditSink(deps.audits, deps.bridges)),
      links_(Links::Deps{.offers = std::move(deps.offers),
                         .attendance = deps.attendance,
                         .connect = std::move(deps.connect),
                         .threads = deps.threads,
                         .wake = std::move(deps.wake),
                         .idle_after = deps.idle_after,
                         .reach = std::move(deps.reach)}),
      syncs_(notes_.eligibility().forbids_raw_input()),
      crossing_(deps.bridges, deps.leases, deps.attendance, AuditSink(deps.audits, deps.bridges), deps.clock_scale,
                mono) {}

void Relayer::tick(Clock::time_point mono, WallClock::time_point wall) {
  if (sleep_.slept(mono, wall)) {
    diag::info(kTarget, "woke from sleep: reconnecting every machine");
    links_.drop_all();
    // The new links must be given every topology again, so what the old ones had is forgotten
    // before the tries start.
    syncs_.forget_all();
    crossing_.forget_backoffs();
    links_.try_all_now(mono);
  }
  for (const Plan& stored : sources_.bridges->plans()) relay(stored, mono);
  // Settling comes after the plans, so links used or kept in this tick are up to date when idle
  // ones are closed.
  for (const LinkKey& closed : links_.settle(mono)) syncs_.forget_link(closed);
}

void Relayer::relay(const Plan& stored, Clock::time_point now) {
  const std::string endpoint = bridge_net::endpoint_name(stored.layer.workspace, stored.layer.canvas, stored.layer.layer);
  const std::optional<hb::Topology> topology = sources_.bridges->stored_topology(stored.layer);
  const bool attended = sources_.attendance && sources_.attendance->attended(stored.layer);
  std::vector<const hr::PlannedMachine*> eligible;
  for (const auto& machine : stored.plan.machines) {
    // An empty answer means eligible; a reason leaves the machine out. The pointers collected here
    // point into the stored plan, which outlives the pass.
    if (!notes_.judge(stored.layer, endpoint, machine, topology, stored.plan.last_revision, attended)) {
      eligible.push_back(&machine);
    }
  }
  if (eligible.empty()) return;
  // The lease result stays in scope until the pass has returned.
  if (auto held = sources_.leases->service_pass(endpoint, now)) {
    pass(stored.layer, endpoint, stored.plan.desktop_id, eligible, now);
    return;
  }
  // A desktop relays the layer now, so the service's own reasons no longer apply and its links are
  // kept without being tried.
  for (const auto* machine : eligible) notes_.take_back(stored.layer, endpoint, machine->key);
  links_.keep(stored.plan.desktop_id, eligible);
}

std::set<std::string> Relayer::wanted(const hb::LayerKey& layer) const {
  std::set<std::string> wanted = sources_.bridges->awaited(layer);
  // A failed outbox read is not an error here: the awaited machines still count. With gpu awaited
  // and two items for lab, the set is gpu and lab.
  if (auto items = sources_.bridges->outbox(layer)) {
    for (const auto& item : *items) wanted.insert(item.to_host);
  }
  return wanted;
}

void Relayer::pass(const hb::LayerKey& layer, const std::string& endpoint, const std::string& desktop_id,
                   const std::vector<const hr::PlannedMachine*>& machines, Clock::time_point now) {
  // The links: each opened, woken or tried again as it is due.
  const int waking = links_.waking();
  const std::vector<Planned> planned = links_.open(desktop_id, machines, wanted(layer), waking, now);

  // Under the slots' locks: each machine told why it waits, the far
  // bridges given the layer's topology, then the crossing through them.
  SlotLocks locks(planned);
  notes_.tell(layer, endpoint, planned);
  // Both the topology step and the crossing add to this list, and it is worked off once the locks
  // are gone.
  std::vector<Failure> failed;
  const std::vector<Carrier> carriers = syncs_.ready(endpoint, planned, failed);
  for (const auto& carrier : carriers) links_.looked_at(carrier.key, carrier.session);
  if (!carriers.empty()) {
    const Crossed crossed = crossing_.cross(layer, endpoint, carriers, planned, failed, now);
    // After a failed crossing the layer's topologies count as not given, on whichever link they
    // went.
    if (crossed.failed) syncs_.forget_layer(endpoint);
    for (const auto& key : crossed.carried) links_.carried(key, now);
  }
  // Released by hand, since the end of the scope would come only after the loop below.
  locks.release();

  // The links that failed are lost, and given the topology again once back.
  for (const auto& [key, why] : failed) {
    links_.lose(key, why);
    syncs_.forget_link(key);
  }
}

std::expected<void, sys::Error> start(Deps deps) {
  sys::ThreadSet* threads = deps.threads;
  if (threads == nullptr) {
    return std::unexpected(sys::Error::invalid_input("the relayer was given no threads to run in"));
  }
  const int stop_fd = threads->stop_fd();
  // The records a pass made are written here, its disk waits off the pass.
  auto audits = std::make_shared<sys::Channel<audit::Action>>();
  deps.audits = audits;
  // The writer keeps its own pointer to the bridges because deps is moved into the relayer's
  // thread below. It ends when recv gives nothing more.
  auto writing = threads->spawn("korvaled-relay-audit", [audits, bridges = deps.bridges] {
    while (auto action = audits->recv()) bridges->record(*action);
  });
  if (!writing) {
    return std::unexpected(sys::Error::with_detail(writing.error().code(),
                                                   "could not start the relayer's audit thread: " + writing.error().text()));
  }
  auto started = threads->spawn("korvaled-relayer", [deps = std::move(deps), stop_fd, audits]() mutable {
    // Copied before deps is moved, as the constructor hands the wake on to the links.
    const std::shared_ptr<Wake> wake = deps.wake;
    Relayer relayer(std::move(deps), entitlement::managed::load(), Clock::now(), WallClock::now());
    for (;;) {
      // Without a wake the wait ends on the tick or the stop alone. The first tick follows the
      // first wait.
      const bool stopped =
          wake ? wake->wait(stop_fd, kTickEvery) == Wake::End::Stopped : sys::stop_within(stop_fd, kTickEvery);
      if (stopped) break;
      relayer.tick(Clock::now(), WallClock::now());
    }
    // What the passes recorded is written before the writer ends.
    audits->close();
  });
  if (!started) {
    // The writer is already running; closing the channel lets it end instead of waiting for
    // records that will not come.
    audits->close();
    return std::unexpected(sys::Error::with_detail(started.error().code(),
                                                   "could not start the relayer thread: " + started.error().text()));
  }
  return {};
}

}  // namespace korvaled::relayer
