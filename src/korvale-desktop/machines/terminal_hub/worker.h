#pragma once

// The worker side of a hub: what runs on the hub's worker thread and on the
// reader threads of a connection. UI code uses hub.h only.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host_client/launcher.h"
#include "host_client/receiver.h"
#include "host_client/remote_connect.h"
#include "host_wire/terminal.h"
#include "korvale-desktop/machines/restart_service/end_outcome.h"
#include "korvale-desktop/machines/terminal_hub/hub.h"
#include "korvale-desktop/machines/terminal_hub/hub_inner.h"
#include "korvale-desktop/machines/terminal_hub/job.h"

namespace korvale_desktop::machines::terminal_hub {

using host_client::ClientError;
using host_client::launcher::LaunchError;

// The log target of everything here.
inline constexpr std::string_view kLog = "terminal_hub";

// The host's terminals by peer id, as the worker keeps them for one
// connection.
using ListedNow = std::map<std::string, host_wire::terminal::TerminalInfo>;

// ---- the local worker (local_worker.cpp)

// The body of "korvale-terminal-hub".
void run_hub_with(JobReceiver jobs, JobChannel sender, const std::filesystem::path& state_root,
                  const std::string& desktop_id, const TerminalHub& hub, const HubConfig& config);

// What ends with a connection: `generation` moves on, the input queue and
// the view maps go, the state returns to Starting; the window is woken.
void reset_connection(Inner& inner);

// What every worker does with a fresh connection before its streams start:
// lists the host's terminals, records them, closes the terminals whose
// nodes went while not connected, and notes which ran.
ListedNow open_connection(const TerminalHub& hub, const HostClient& client);

// ---- the remote worker (remote_worker.cpp, remote_end.cpp)

using RemoteEnv = std::optional<host_client::remote::AskpassEnv>;

// The body of "korvale-remote-hub": installs this build's server on the
// machine when it ships one, connects through the target's transport,
// serves jobs, and when the connection ends or an attempt fails tries
// again (1 s doubling to 30 s). Returns once the job channel has closed.
void run_remote_hub(const TerminalHub& hub, const RemoteServed& served, const std::string& desktop_id,
                    JobReceiver jobs, JobChannel sender);

// The body of "korvale-audit-mirror": an AuditMirror job every 10 minutes
// until `stop` closes or the job channel has.
void tick_audit_mirror(JobChannel sender, std::string host, sys::Channel<int>& stop);

// The body of "korvale-remote-access": keeps `read_only` with the access
// the machine grants this connection, until the connection goes.
void watch_remote_access(host_client::Receiver<host_wire::Access> access, std::shared_ptr<Inner> inner);

// The body of "korvale-remote-driver": keeps `driver_silent` with what the
// machine says of the desktop driving it, until the connection goes.
void watch_remote_driver(host_client::Receiver<bool> answering, std::shared_ptr<Inner> inner);

// For a fresh connection of any hub: sets `read_only` and `driver_silent`
// from what the host granted and said, and starts the two watchers above,
// so that a take-over by another desktop, and a driver that stopped
// answering, are told at once. Whether the connection is read-only.
bool watch_driving(const TerminalHub& hub, const HostClient& client);

// What ending a remote service came to, or the text for the user when it
// could not be tried.
using RemoteEndResult = std::expected<restart_service::EndOutcome, std::string>;

// Ends the service of the machine that the hub last reached with
// `--end-service` over a fresh transport and reads its answer line.
// Blocks up to 60 s (longer while a password prompt waits).
RemoteEndResult remote_end_run(Inner& inner, std::string_view label, const RemoteEnv& askpass,
                               std::optional<std::uint32_t> pid);

// An EndService job while the hub waits to retry: marks the hub as
// restarting, ends the service, tells every canvas how that went.
void end_remote(Inner& inner, std::string_view label, const RemoteEnv& askpass, std::uint32_t pid);

// The user's line for an end's result.
std::string end_remote_text(const RemoteEndResult& result, std::string_view label, std::uint32_t pid);

// Asks the connected service to shut down (only when idle unless `force`)
// and waits up to 10 s for the transport to go: true when it accepted.
bool stop_server(const HostClient& client, bool force, host_client::remote::TransportGuard& transport);

// ---- waiting for the local service (local_connection.cpp)

// The desktop's launch limits, whose waits end at the hub's stop.
host_client::launcher::LaunchLimits launch_limits(const Inner& inner);

// A connection, retrying with a growing pause; nothing once the job
// channel has closed.
std::optional<host_client::launcher::Connected> connect_local(Inner& inner, const std::filesystem::path& state_root,
                                                              const std::filesystem::path& daemon,
                                                              std::string_view desktop_id, JobReceiver& jobs);

// Records a start failure as the hub's state.
void fail(Inner& inner, const LaunchError& error);

struct Waited {
  enum class Kind : std::uint8_t {
    Elapsed,
    EndService,
    Closed
  };
  Kind kind = Kind::Elapsed;
  std::uint32_t pid = 0;  // EndService
};

// Waits `delay_s` seconds while answering the control jobs: Retry ends the
// wait, EndService is handed back, every other job is dropped. While
// `prompt_open` says a password prompt is open, the next try is held back
// up to 5 s more.
Waited wait_for_retry_after_prompts(JobReceiver& jobs, std::uint64_t delay_s,
                                    const std::function<bool()>& prompt_open = {});

// ---- a connection's streams (connection_start.cpp and the stream files)

std::shared_ptr<HostClient> start_connection(const TerminalHub& hub, std::shared_ptr<HostClient> client,
                                             host_client::Receiver<host_wire::terminal::TerminalRecords> records,
                                             std::optional<JobChannel> jobs);

void read_records(host_client::Receiver<host_wire::terminal::TerminalRecords> records, std::optional<JobChannel> jobs,
                  std::shared_ptr<Inner> inner, std::uint64_t generation);
void note_listed(Inner& inner, const HostClient& client, const ListedNow& terminals);

// The body of "korvale-terminal-input": one item after the other, each as
// its chunks (input_chunks.h); the chunks after one the host did not take
// are dropped, so the terminal never gets an item with a hole in it.
void send_inputs(std::shared_ptr<sys::Channel<InputItem>> queue, std::shared_ptr<HostClient> client,
                 std::shared_ptr<Inner> inner, std::uint64_t generation);

// What the user is told when input did not reach the terminal, by how its
// request failed, and the cause that notice goes with.
struct InputFailure {
  std::string text;
  InputCause cause = InputCause::Answered;
};
InputFailure input_failure(const ClientError& error);
std::string input_failure_text(const ClientError& error);
// Tells the user of lost input once per text and connection generation.
void report_input_failure(Inner& inner, std::uint64_t generation, std::string text,
                          InputCause cause = InputCause::Answered);
// Input reached the host: a standing failure notice no longer holds.
void input_delivered(Inner& inner);
// The cause is over (a connection was made, this desktop drives the host
// again): a standing notice of that cause no longer holds.
void input_cause_over(Inner& inner, InputCause cause);

void apply_attention(Inner& inner, host_wire::attention::AttentionUpdate update);
void read_attention(host_client::Receiver<host_wire::attention::AttentionUpdate> updates, std::shared_ptr<Inner> inner,
                    std::uint64_t generation);
void read_intents(host_client::Receiver<host_wire::canvas::IntentRequest> intents, std::shared_ptr<Inner> inner,
                  std::shared_ptr<HostClient> client, std::uint64_t generation);
void read_urls(host_client::Receiver<std::string> urls, std::shared_ptr<Inner> inner, std::uint64_t generation);
void read_notes(host_client::Receiver<host_client::client::NoteChange> notes, std::shared_ptr<Inner> inner,
                std::uint64_t generation);
void poll_task_queue(std::shared_ptr<Inner> inner, std::shared_ptr<HostClient> client, std::uint64_t generation);

// ---- the job loop (serve.cpp, request_jobs.cpp, audit_mirror_job.cpp)

struct Served {
  bool restart = false;  // else reconnect
  bool force = false;
  bool release = false;  // let go of the host for good
  bool take_over = false;  // connect again, taking the host over
};

// Serves jobs until one ends the connection; nothing once the channel has
// closed.
std::optional<Served> serve(const TerminalHub& hub, const std::shared_ptr<HostClient>& client, ListedNow& listed_now,
                            JobReceiver& jobs);

// One host request job with its reply (everything but the control and
// terminal jobs).
void serve_request(const TerminalHub& hub, const HostClient& client, ListedNow& listed_now, Job job);

void mirror_audit(Inner& inner, const HostClient& client, std::string_view host);

// ---- terminals (ensure.cpp, listing.cpp)

void ensure(const TerminalHub& hub, const HostClient& client, const ListedNow& listed_now, TermSpec details);

// The host's terminals; the client's error when the listing failed.
std::expected<ListedNow, ClientError> list(const HostClient& client);
// `listing`: the outcome of this connection's list. After a failed listing
// the pending closes are kept for the next one.
void close_when_listed(Inner& inner, const HostClient& client, ListedNow& listed_now,
                       const std::expected<ListedNow, ClientError>& listing);
void close(Inner& inner, const HostClient& client, ListedNow& listed_now, const std::string& key);
void close_terminal(Inner& inner, const HostClient& client, const std::string& key,
                    std::optional<std::uint64_t> terminal_id);
void forget_listed(Inner& inner, const std::function<bool(std::string_view)>& test);
// As a connection ends: the terminals its service had, as the hub knew them
// (its listing and every view it attached, whatever their state), added to
// what it knew of that service before.
void remember_service_terminals(Inner& inner);
// A fresh connection's listing: when its service is another than the last
// connection's, that service's terminals it does not run ended with it.
void note_lost_with_service(Inner& inner, std::uint64_t epoch, const ListedNow& listed_now);
// Whether a peer id belongs to the canvas, in any of its layers.
bool of_canvas(std::string_view key, std::string_view workspace, std::string_view canvas);

// ---- topologies (topology.cpp)

// What became of a push: taken (also by a host that takes none at all), or
// not, with the host's own words when it answered that its bridge could not
// take it (it could not start the layer's bridge, say).
struct PushOutcome {
  bool accepted = false;
  std::optional<std::string> refusal;
};

// Sends a topology the way the host can take it.
PushOutcome push_topology(const HostClient& client, host_wire::bridge::Topology topology);
// Pushes and records the outcome against what the hub has recorded; a
// refusal becomes a notice, once for each new reason.
void push_and_record(Inner& inner, const HostClient& client, host_wire::bridge::Topology topology);
// Every topology the hub recorded goes to its host again, through the job
// loop: a host given back to this desktop may hold another desktop's canvas.
void push_recorded_again(Inner& inner);
// The notice of a layer whose bridge the host refused.
std::string bridge_refusal_text(std::string_view refusal);

}  // namespace korvale_desktop::machines::terminal_hub
