/*
 * Builds a hub's shared state, starts and stops its worker, and answers most callers straight from
 * that state. Requests travel the other way: a method sets a flag where one is needed, then queues
 * a typed job on the channel the worker reads. Every copy of a hub points at the same state, so a
 * change made through one handle shows in all of them. Closing the job channel is what refuses
 * further work, both in a full stop and in a plain refusal of jobs.
 */
#include "korvale-desktop/machines/terminal_hub/hub.h"

#include <chrono>
#include <system_error>

#include <fmt/ranges.h>

#include "diag/logging.h"
#include "host_client/host_client.h"
#include "korvale-desktop/machines/portal_frames/portals.h"
#include "korvale-desktop/machines/terminal_hub/hub_inner.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/machines/terminal_hub/worker.h"
#include "platform/sys/thread_set.h"
#include "term/links.h"
#include "term/snapshot.h"
#include "term/web_address.h"

namespace korvale_desktop::machines::terminal_hub {

namespace {
// A stopped hub's worker and connection threads end at their next look
// (a remote worker once its ssh attempt is over); one blocked for longer is
// let go rather than holding up the quit.
constexpr auto kThreadsEndWithin = std::chrono::seconds(10);
}  // namespace

// The model and the view's own columns and rows start from the same size. The result is a shared
// pointer, so a caller can go on using a view after it has left a map.
SharedView make_view(host_wire::terminal::TerminalStatus status, std::uint64_t terminal_id, std::uint16_t columns,
                     std::uint16_t rows) {
  return std::make_shared<Guarded<TermView>>(
      TermView(term::TerminalModel::with_scrollback(columns, rows, kScrollbackLines), std::move(status), terminal_id,
               columns, rows));
}

// An empty wake function is replaced by one that does nothing, so the hub can call wake without
// testing it.
Inner::Inner(std::filesystem::path root, std::string desktop, Wake wake_fn)
    : desktop_id(std::move(desktop)),
      state_root(std::move(root)),
      wake(wake_fn ? std::move(wake_fn) : Wake([] {})),
      portals(std::make_shared<portal_frames::Portals>()),
      connection_threads(std::make_shared<sys::ThreadSet>()) {}

// The hub and the receiver share one channel, set before either is handed out. Jobs sent before a
// worker runs therefore wait in the queue.
std::pair<TerminalHub, JobReceiver> TerminalHub::inner(std::filesystem::path state_root, std::string desktop_id,
                                                       Wake wake) {
  auto shared = std::make_shared<Inner>(std::move(state_root), std::move(desktop_id), std::move(wake));
  auto channel = std::make_shared<sys::Channel<Job>>();
  shared->jobs.set(channel);
  return {TerminalHub(std::move(shared)), JobReceiver(channel)};
}

TerminalHub TerminalHub::start(std::filesystem::path state_root, std::string desktop_id, Wake wake, HubConfig config) {
  auto [hub, receiver] = inner(state_root, desktop_id, std::move(wake));
  // The dereference holds because inner() has just set the channel.
  JobChannel sender = *hub.inner_->jobs.copy();
  auto ended = std::make_shared<sys::Channel<int>>();
  // This pointer has no lock of its own, so it is set before the worker starts and before any
  // caller gets the hub.
  hub.inner_->worker_ended = ended;
  // One of the hub's threads, joined by stop().
  auto started = hub.inner_->connection_threads->spawn(
      "korvale-terminal-hub", [receiver = std::move(receiver), sender, state_root, desktop_id, hub,
                               config = std::move(config), ended]() mutable {
        // The thread holds its own copy of the hub, so the shared state outlives every outside
        // handle while the worker runs. Closing the channel afterwards is the signal stop() waits
        // for.
        run_hub_with(std::move(receiver), std::move(sender), state_root, desktop_id, hub, config);
        ended->close();
      });
  // Without its worker the hub stays Starting for good and drops every job.
  if (!started) ended->close();
  return hub;
}

// The order matters: refuse new jobs, tell the threads to stop, wait for the worker, drop what it
// left queued, then join. Joining last also covers connection threads the worker was still winding
// down.
void TerminalHub::stop() const {
  inner_->jobs.with([](std::optional<JobChannel>& jobs) {
    if (jobs) (*jobs)->close();
  });
  // The worker's attempt to reach a remote machine and the connection's
  // pauses end at once; the worker then hangs up, and the connection's
  // threads end at their next look.
  inner_->connection_threads->stop();
  // One deadline covers both waits. If the worker takes 7 s to end, the join below has 3 s left.
  const auto deadline = std::chrono::steady_clock::now() + kThreadsEndWithin;
  bool worker_ended = true;
  if (inner_->worker_ended) {
    sys::RecvStatus status = sys::RecvStatus::Ok;
    // The loop ends when a receive yields nothing. A Closed status means the worker ended; any
    // other means the deadline came first. A hub made without a worker has no such channel and
    // counts as ended.
    while (inner_->worker_ended->recv_until(deadline, &status)) {
    }
    worker_ended = status == sys::RecvStatus::Closed;
  }
  // What no worker will take any more is dropped: a thread waiting for one
  // of those answers (a canvas's sync with its host) learns there is none.
  if (worker_ended) {
    // Done only once the worker has ended, since a running one may still take jobs from this
    // queue. Removing a job destroys the reply sender it carries.
    inner_->jobs.with([](std::optional<JobChannel>& jobs) {
      if (jobs) (void)(*jobs)->remove_if([](const Job&) { return true; });
    });
  }
  const auto left = inner_->connection_threads->join_until(deadline);
  if (!left.empty()) {
    diag::warn(kLog, "connection threads still running after the hub stopped",
               {{"threads", fmt::format("{}", fmt::join(left, ", "))}});
  }
}

// The thread joins the same set as the worker, so stop() signals and joins it too. A body that
// ignores the stop can hold that call until its deadline.
std::expected<void, std::string> HubConnection::spawn(std::string name, std::move_only_function<void()> body) const {
  if (auto started = inner_->connection_threads->spawn(std::move(name), std::move(body)); !started) {
    return std::unexpected(started.error().text());
  }
  return {};
}

const std::shared_ptr<Inner>& state_of(const HubConnection& hub) { return hub.inner_; }

// The pointer is fixed at construction, so the reference stays valid as long as the hub's state
// lives.
portal_frames::Portals& Terminals::portals() const { return *inner_->portals; }

const std::string& HubConnection::desktop_id() const { return inner_->desktop_id; }

const std::filesystem::path& HubConnection::state_root() const { return inner_->state_root; }

HubState HubConnection::state() const { return inner_->state.copy(); }

std::uint64_t HubConnection::generation() const { return inner_->generation.load(); }

bool HubConnection::is_remote() const { return inner_->remote_hub.load(); }

bool HubConnection::read_only() const { return inner_->read_only.load(); }

bool HubConnection::driver_silent() const { return inner_->driver_silent.load(); }

bool HubConnection::federation() const { return inner_->federation.load(); }

bool HubConnection::relay_access() const { return inner_->relay_access.load(); }

// False while read-only, and also when the weak pointer finds no connection. Otherwise the
// connection itself decides.
bool HubConnection::writable() const {
  if (inner_->read_only.load()) return false;
  const auto client = inner_->client.copy().client.lock();
  return client && client->writable();
}

void HostService::take_over() const {
  // Set before the job is queued, so a worker that takes the job finds the flag already true.
  inner_->take_over.store(true);
  send_job(*inner_, job::TakeOver{});
}

// The state is asked first, so a pid still stored is not reported while the hub is not connected.
std::optional<std::uint32_t> HostService::service_pid() const {
  if (!state().connected()) return std::nullopt;
  return inner_->service_pid.copy();
}

std::optional<std::string> HostService::service_build() const { return inner_->service_build.copy(); }

std::optional<std::string> HubConnection::service_host() const {
  return inner_->remote.with([](const std::optional<RemoteServed>& remote) -> std::optional<std::string> {
    if (!remote) return std::nullopt;
    return label(remote->target);
  });
}

std::optional<RemoteTarget> HostService::remote_target() const {
  return inner_->remote.with([](const std::optional<RemoteServed>& remote) -> std::optional<RemoteTarget> {
    if (!remote) return std::nullopt;
    return remote->target;
  });
}

std::optional<RemoteLink> HostService::remote_link() const { return inner_->remote_link.copy(); }

std::optional<RemoteTarget> HostService::provisioned_target() const { return inner_->provisioned_target.copy(); }

std::optional<std::uint32_t> HostService::restart_offer() const { return inner_->restart_offer.copy(); }

ServiceProbe HostService::local_service() const { return inner_->local_service.copy(); }

std::optional<RetryWait> HostService::retry() const { return inner_->retry.copy(); }

std::vector<std::string> HostService::take_notices() const { return inner_->notices.take(); }

std::vector<std::string> HostService::take_withdrawn() const { return inner_->withdrawn.take(); }

std::optional<std::string> HostService::input_notice() const {
  return inner_->input_notice.with([](const InputNotice& notice) { return notice.text; });
}

// The lock covers the send just as it covers the close in stop() and refuse_jobs(), so each job is
// either queued before the close or refused after it.
void send_job(Inner& inner, Job job) {
  inner.jobs.with([&](std::optional<JobChannel>& jobs) {
    // A job that cannot be delivered is dropped, and its reply sender with it.
    if (jobs) (void)(*jobs)->send(std::move(job));
  });
}

// Only closes the channel: unlike stop(), it neither signals threads, waits, nor removes queued
// jobs.
void TerminalHub::refuse_jobs() const {
  inner_->jobs.with([](std::optional<JobChannel>& jobs) {
    if (jobs) (*jobs)->close();
  });
}

// The flag is set before the wake, so a window that redraws at once already sees the restart under
// way.
void HostService::restart_service(bool force) const {
  inner_->restarting.store(true);
  inner_->wake();
  send_job(*inner_, job::Restart{force});
}

void HostService::end_service(std::uint32_t pid) const {
  inner_->restarting.store(true);
  inner_->wake();
  send_job(*inner_, job::EndService{pid});
}

bool HostService::restarting() const { return inner_->restarting.load(); }

// Only the pointer is copied under the map's lock. The caller locks the view afterwards, which
// keeps the map-before-view order and does not hold up other lookups.
std::optional<SharedView> Terminals::view(std::string_view key) const {
  return inner_->views.with([&](auto& views) -> std::optional<SharedView> {
    auto it = views.find(std::string(key));
    if (it == views.end()) return std::nullopt;
    return it->second;
  });
}

term::Modes Terminals::modes(std::string_view key) const {
  auto found = view(key);
  if (!found) return {};
  return (*found)->lock()->model.modes();
}

// Rewrites the flag on every view, so at most one is left focused. With views "a" and "b", key "b"
// sets a to false and b to true; no key, or one without a view, clears both. Each view is locked
// inside the map's lock, the one nesting allowed here.
void Terminals::set_focused(std::optional<std::string> key) const {
  inner_->focused.set(key);
  inner_->views.with([&](auto& views) {
    for (auto& [name, view] : views) view->lock()->focused = key && name == *key;
  });
}

std::optional<std::string> Terminals::link_at(std::string_view key, std::uint16_t row, std::uint16_t col) const {
  auto found = view(key);
  if (!found) return std::nullopt;
  // The screen is copied under the view's lock and searched after it is released, so the search
  // does not hold up threads that need the view.
  term::snapshot::Snapshot snapshot;
  (*found)->lock()->model.snapshot(snapshot);
  auto link = term::links::link_at(snapshot, row, col);
  if (!link || !term::links::openable_address(*link)) return std::nullopt;
  return link;
}

void tell(Inner& inner, std::string text) {
  inner.notices.with([&](auto& notices) { notices.push_back(std::move(text)); });
  inner.wake();
}

// Matches by exact text and drops every equal notice still waiting. The text is recorded as
// withdrawn even if none was waiting, because a canvas may already show it. The two locks are
// taken one after the other, and wake runs with neither held.
void withdraw(Inner& inner, const std::string& text) {
  inner.notices.with([&](auto& notices) { std::erase(notices, text); });
  inner.withdrawn.with([&](auto& withdrawn) { withdrawn.push_back(text); });
  inner.wake();
}

}  // namespace korvale_desktop::machines::terminal_hub
