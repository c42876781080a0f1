/*
 * Plays the bridge's side of the wire protocol inside a test process. An accept thread for each
 * listener starts a thread for each connection; serve reads lines, records them and asks respond
 * for an answer, which comes from a test's script or, failing that, from carry_out, a small
 * in-memory model of peers, tasks and results. One mutex guards all that state, and changed_ wakes
 * the tests and the long-polling commands that wait on it. Peers must be added before terminal_env
 * is asked about them.
 */
#include "korvale-cli/testing/scripted_bridge.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "bridge_wire/busy_retry.h"
#include "bridge_wire/exchange.h"
#include "bridge_wire/frame.h"
#include "bridge_wire/ids.h"
#include "bridge_wire/line_reader.h"
#include "platform/sys/socket.h"
#include "platform/sys/tcp.h"
#include "platform/sys/unix_socket.h"

namespace korvale_cli::testing {
namespace {

using bridge_wire::CommandKind;
using bridge_wire::ErrorCode;
using bridge_wire::WireCommand;
using bridge_wire::WireRequest;
using bridge_wire::WireResponse;
using namespace std::chrono_literals;

uint64_t now_ms() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; without it SIGPIPE
    // could end the whole test process. A short send is continued from the first byte not yet
    // taken.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Holds a connection whose request is never answered until the tool closes
// it or the bridge stops.
void hold(int fd, const bool& stopping, std::mutex& mutex) {
  // Bytes that arrive while holding are read one at a time into here and dropped, so poll goes
  // back to waiting for the hang-up.
  char byte = 0;
  for (;;) {
    {
      std::lock_guard lock(mutex);
      if (stopping) return;
    }
    pollfd entry{fd, POLLIN, 0};
    // The wait is cut to 50 ms so that the stop flag is looked at again even when the connection
    // stays silent.
    const int n = ::poll(&entry, 1, 50);
    if (n < 0 && errno != EINTR) return;
    if (n > 0) {
      const ssize_t got = ::recv(fd, &byte, 1, 0);
      if (got <= 0) return;  // the tool hung up
    }
  }
}

}  // namespace

ScriptedBridge::ScriptedBridge(const std::filesystem::path& folder) : ScriptedBridge(folder, Options{}) {}

ScriptedBridge::ScriptedBridge(const std::filesystem::path& folder, Options options) : options_(std::move(options)) {
  socket_path_ = folder / options_.endpoint_name;
  // Mode 0600 keeps the socket to the user running the test.
  auto listener = sys::unix_listen(socket_path_.string(), 0600);
  if (!listener) throw std::runtime_error("scripted bridge: " + listener.error().text());
  unix_listener_ = std::move(*listener);
  accept_threads_.emplace_back([this] { accept_loop(unix_listener_.get(), false); });
  if (options_.tcp) {
    // Port 0 lets the system choose a free port, so tests running side by side do not collide; the
    // port it chose is kept for terminal_env.
    auto tcp = sys::tcp_listen_loopback(0);
    if (!tcp) throw std::runtime_error("scripted bridge: " + tcp.error().text());
    tcp_port_ = tcp->port;
    tcp_listener_ = std::move(tcp->fd);
    accept_threads_.emplace_back([this] { accept_loop(tcp_listener_.get(), true); });
  }
}

// Stops in a fixed order: raise the flag and shut the connections down, wake the waiters, join the
// accept threads, then join the connection threads. The accept threads go first because they are
// what adds connection threads; once they are gone the list can no longer grow.
ScriptedBridge::~ScriptedBridge() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Shutting down, rather than closing, makes a recv blocked in serve return while the
    // descriptor still belongs to its thread.
    for (int fd : open_connections_) ::shutdown(fd, SHUT_RDWR);
  }
  changed_.notify_all();
  for (auto& t : accept_threads_) t.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mutex_);
    // The threads are moved out and joined without the lock, because serve takes the same mutex on
    // its way out and a join under it would deadlock.
    connections.swap(connection_threads_);
  }
  for (auto& t : connections) t.join();
  std::error_code ignored;
  std::filesystem::remove(socket_path_, ignored);
}

void ScriptedBridge::add_peer(const std::string& peer_id, const std::string& token, const std::string& name) {
  std::lock_guard lock(mutex_);
  peers_[peer_id] = Peer{token, name};
}

void ScriptedBridge::script(CommandKind kind, Script answer) {
  std::lock_guard lock(mutex_);
  // Replaces an earlier script for this kind; with no count it keeps answering for the life of the
  // bridge or until it is replaced.
  scripts_[kind] = Scripted{std::move(answer), std::nullopt};
}

void ScriptedBridge::script_times(CommandKind kind, size_t count, Script answer) {
  std::lock_guard lock(mutex_);
  // After count answers the script is dropped and the kind goes back to the built-in behaviour.
  // With a count of 2, the third such request reaches carry_out if its credentials hold.
  scripts_[kind] = Scripted{std::move(answer), count};
}

// Gives a copy, since connection threads may add to the list as soon as the lock is released.
std::vector<WireRequest> ScriptedBridge::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<WireRequest> ScriptedBridge::requests_of(CommandKind kind) const {
  std::lock_guard lock(mutex_);
  std::vector<WireRequest> out;
  for (const auto& r : requests_) {
    if (r.command.kind() == kind) out.push_back(r);
  }
  return out;
}

// Holds the lines that could not be decoded as well, so it can be longer than requests().
std::vector<std::string> ScriptedBridge::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

bool ScriptedBridge::wait_for(CommandKind kind, size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // Counts everything recorded since the bridge started, so requests that came before the call
  // count too, and it returns at once when there are enough. It gives false if the limit passes
  // first.
  return changed_.wait_for(lock, limit, [&] {
    return static_cast<size_t>(std::count_if(requests_.begin(), requests_.end(),
                                             [&](const WireRequest& r) { return r.command.kind() == kind; })) >= count;
  });
}

std::vector<bridge_wire::TaskDelivery> ScriptedBridge::tasks() const {
  std::lock_guard lock(mutex_);
  return tasks_;
}

std::map<std::string, std::string> ScriptedBridge::terminal_env(const std::string& peer_id) const {
  std::lock_guard lock(mutex_);
  std::map<std::string, std::string> env{{"KORVALE_BRIDGE_SOCKET", socket_path_.string()},
                                         {"KORVALE_PEER_ID", peer_id},
                                         {"KORVALE_PEER_TOKEN", peers_.at(peer_id).token}};
  if (tcp_port_) env["KORVALE_BRIDGE_TCP"] = "tcp://127.0.0.1:" + std::to_string(*tcp_port_);
  return env;
}

void ScriptedBridge::accept_loop(int listen_fd, bool tcp) {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    // Waiting in short turns lets the loop come back to the stop flag while nobody connects; an
    // empty result just means that no one came.
    auto conn = sys::accept_for(listen_fd, 50ms);
    if (!conn) return;
    if (!*conn) continue;
    std::lock_guard lock(mutex_);
    // The flag is read again under the lock that also covers the registration below. A connection
    // is therefore either listed before the destructor shuts the list down, or dropped here; one
    // that slipped between would leave the destructor joining a thread that nothing wakes.
    if (stopping_) return;
    open_connections_.push_back((*conn)->get());
    connection_threads_.emplace_back([this, fd = std::move(**conn), tcp]() mutable { serve(std::move(fd), tcp); });
  }
}

void ScriptedBridge::serve(sys::Fd conn, bool tcp) {
  bridge_wire::LineReader reader(bridge_wire::limits::kRequestLineBytes);
  char buffer[8192];
  bool open = true;
  while (open) {
    auto line = reader.next_line();
    if (!line) {
      const ssize_t n = ::recv(conn.get(), buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // At the end of input, a last line without its newline is still taken and answered; open
        // is already false, so the loop ends after it.
        line = reader.finish();
        open = false;
        if (!line) break;
      } else {
        reader.feed(std::string_view(buffer, static_cast<size_t>(n)));
        continue;
      }
    }
    auto request = bridge_wire::decode_line<WireRequest>(*line);
    {
      // Recorded before the answer is sent, so a test that has seen the reply also finds the
      // request in requests().
      std::lock_guard lock(mutex_);
      lines_.push_back(*line);
      if (request) requests_.push_back(*request);
    }
    changed_.notify_all();
    if (!request) {
      write_all(conn.get(), bridge_wire::encode_line(bridge_wire::frame_error_reply(request.error())));
      // A bad line ends a TCP connection after its error reply, while a Unix socket connection
      // goes on to the next line.
      if (tcp) break;
      continue;
    }
    auto response = respond(*request);
    // No response means the script chose silence: the connection stays open and unanswered, which
    // lets a test exercise the tool's timeouts.
    if (!response) {
      hold(conn.get(), stopping_, mutex_);
      break;
    }
    const bridge_wire::WireReply reply{bridge_wire::kProtocolVersion, request->request_id, std::move(*response)};
    if (!write_all(conn.get(), bridge_wire::encode_line(reply))) break;
  }
  std::lock_guard lock(mutex_);
  // The number leaves the list before conn closes it on return. Otherwise the destructor could
  // shut down an unrelated descriptor that had been given the same number.
  std::erase(open_connections_, conn.get());
}

std::optional<WireResponse> ScriptedBridge::respond(const WireRequest& request) {
  std::unique_lock lock(mutex_);
  if (auto found = scripts_.find(request.command.kind()); found != scripts_.end()) {
    // The script is copied because the entry may be erased on the next line, and it runs without
    // the lock so that it may call the bridge's own methods or take its time.
    Script answer = found->second.answer;
    if (found->second.left && --*found->second.left == 0) scripts_.erase(found);
    lock.unlock();
    return answer(request);
  }
  // The lock stays held through this call: the credential check reads peers_, and carry_out
  // expects to enter with it.
  return bridge_wire::answer_request(
      request, options_.endpoint_name,
      [&](const bridge_wire::WireAuth& auth) {
        const auto peer = peers_.find(auth.peer_id);
        return peer != peers_.end() && peer->second.token == auth.token;
      },
      [&](const WireRequest& r) { return carry_out(r, lock); });
}

std::optional<std::string> ScriptedBridge::resolve(const std::string& name) const {
  // An id wins over a display name; among peers that share a name, the first in the map's order is
  // taken.
  if (peers_.contains(name)) return name;
  for (const auto& [id, peer] : peers_) {
    if (peer.name == name) return id;
  }
  return std::nullopt;
}

bridge_wire::PeerSummary ScriptedBridge::summary(const std::string& peer_id) const {
  bridge_wire::PeerSummary s;
  s.id = peer_id;
  s.display_name = peers_.at(peer_id).name;
  s.capabilities.assign(std::begin(bridge_wire::kPeerCapabilities), std::end(bridge_wire::kPeerCapabilities));
  return s;
}

// Runs with the lock held. The two long-polling commands, NextTask and WaitResult, release it
// while they wait, so other connections can move the tasks on meanwhile.
WireResponse ScriptedBridge::carry_out(const WireRequest& request, std::unique_lock<std::mutex>& lock) {
  const std::string& me = request.auth.peer_id;
  const auto find_task = [&](const std::string& id) -> bridge_wire::TaskDelivery* {
    for (auto& t : tasks_) {
      if (t.id == id) return &t;
    }
    return nullptr;
  };
  const WireCommand& command = request.command;

  if (const auto* send = command.get_if<WireCommand::SendTask>()) {
    const auto recipient = resolve(send->recipient);
    if (!recipient) return bridge_wire::error(ErrorCode::NotFound, "no connected agent named " + send->recipient);
    if (send->idempotency_key) {
      // Keys belong to the sender, so two peers can use the same key without clashing. A repeat
      // with the same prompt gives back the existing task in its current state and adds none; a
      // repeat with another prompt is a conflict.
      if (auto known = keys_.find({me, *send->idempotency_key}); known != keys_.end()) {
        const auto* task = find_task(known->second);
        if (task->prompt != send->prompt) {
          return bridge_wire::error(ErrorCode::Conflict, "idempotency key was already used for a different prompt");
        }
        return WireResponse::TaskSent{*task};
      }
    }
    bridge_wire::TaskDelivery task;
    // Tasks are not removed from the list, so its size plus one is a fresh number: the first task
    // gets 1, the next 2.
    task.id = bridge_wire::ids::task_id("task-1-", tasks_.size() + 1);
    task.sender = me;
    task.recipient = *recipient;
    task.created_at_ms = now_ms();
    task.prompt = send->prompt;
    task.contract = send->contract;
    task.rework_of = send->rework_of;
    task.replaces = send->replaces;
    tasks_.push_back(task);
    if (send->idempotency_key) keys_[{me, *send->idempotency_key}] = task.id;
    changed_.notify_all();
    return WireResponse::TaskSent{task};
  }
  if (const auto* next = command.get_if<WireCommand::NextTask>()) {
    bridge_wire::TaskDelivery* found = nullptr;
    // A request may ask for any wait but gets at most two minutes: 600000 ms becomes 120000, while
    // 500 stays 500. The flag ends the wait early when the bridge stops.
    changed_.wait_for(lock, std::chrono::milliseconds(std::min<uint64_t>(next->timeout_ms, 120'000)), [&] {
      for (auto& t : tasks_) {
        if (t.recipient == me && t.state == bridge_wire::TaskState::Pending) found = &t;
      }
      return found != nullptr || stopping_;
    });
    if (found == nullptr) return WireResponse::NextTask{std::nullopt};
    // The pointer is still good because the lock has been held since the predicate set it, so no
    // new task can have moved the vector. Marking the task Delivered keeps a later NextTask from
    // handing it out again.
    found->state = bridge_wire::TaskState::Delivered;
    found->delivered_at_ms = now_ms();
    return WireResponse::NextTask{*found};
  }
  if (const auto* submit = command.get_if<WireCommand::SubmitResult>()) {
    auto* task = find_task(submit->task_id);
    if (task == nullptr) return bridge_wire::error(ErrorCode::NotFound, "unknown task " + submit->task_id);
    if (task->recipient != me) return bridge_wire::error(ErrorCode::Forbidden, "only the recipient can submit");
    task->state = submit->failed ? bridge_wire::TaskState::Failed : bridge_wire::TaskState::Completed;
    bridge_wire::TaskResult result{task->id, task->sender, task->recipient, now_ms(), task->state, submit->content};
    // A second submission for the same task replaces the first result.
    results_[task->id] = result;
    changed_.notify_all();
    return WireResponse::ResultSubmitted{result};
  }
  if (const auto* wait = command.get_if<WireCommand::WaitResult>()) {
    const auto* task = find_task(wait->task_id);
    if (task == nullptr) return bridge_wire::error(ErrorCode::NotFound, "unknown task " + wait->task_id);
    if (task->sender != me) {
      return bridge_wire::error(ErrorCode::Forbidden, "only the task sender can wait for its result");
    }
    const std::string id = wait->task_id;
    // The predicate looks in results_ by id instead of using the task pointer, since tasks_ may
    // grow and move its elements during the wait. A result that is already there returns at once
    // and is not used up, so it can be asked for again.
    changed_.wait_for(lock, std::chrono::milliseconds(std::min<uint64_t>(wait->timeout_ms, 120'000)),
                      [&] { return results_.contains(id) || stopping_; });
    if (!results_.contains(id)) return WireResponse::TaskResult{std::nullopt};
    return WireResponse::TaskResult{results_.at(id)};
  }
  if (command.get_if<WireCommand::Tasks>()) {
    std::vector<bridge_wire::TaskSummary> rows;
    for (const auto& t : tasks_) {
      // A peer sees the tasks it sent and those sent to it, and no others.
      if (t.sender != me && t.recipient != me) continue;
      bridge_wire::TaskSummary row;
      row.delivery = t;
      if (auto r = results_.find(t.id); r != results_.end()) row.result = r->second;
      rows.push_back(row);
    }
    return WireResponse::Tasks{rows};
  }
  if (const auto* cancel = command.get_if<WireCommand::CancelTask>()) {
    auto* task = find_task(cancel->task_id);
    if (task == nullptr) return bridge_wire::error(ErrorCode::NotFound, "unknown task " + cancel->task_id);
    // Cancelling is stored as a failed result with the reason as its content, so a sender blocked
    // in WaitResult wakes and gets it like any other result.
    task->state = bridge_wire::TaskState::Failed;
    bridge_wire::TaskResult result{task->id, task->sender, task->recipient,
                                   now_ms(), task->state,  cancel->reason.value_or("cancelled")};
    results_[task->id] = result;
    changed_.notify_all();
    return WireResponse::TaskCancelled{result, {task->id}};
  }
  if (command.get_if<WireCommand::Roster>() || command.get_if<WireCommand::Peers>()) {
    std::vector<bridge_wire::PeerSummary> others;
    for (const auto& [id, peer] : peers_) {
      // The caller is left out of the list; a roster names it separately as you.
      if (id != me) others.push_back(summary(id));
    }
    if (command.get_if<WireCommand::Peers>()) return WireResponse::Peers{others};
    WireResponse::Roster roster;
    roster.you = summary(me);
    roster.peers = others;
    return roster;
  }
  // Reached by a command that has neither a script nor a branch above. The error names it, so the
  // test's output shows which script to add.
  return bridge_wire::error(ErrorCode::Internal,
                            "the scripted bridge has no answer for " + std::string(command.name()));
}

}  // namespace korvale_cli::testing
