// One askpass connection: read the request, check the token, answer from
// memory where allowed, else queue a prompt and wait for the window while
// watching whether the asking tool is still there.
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>

#include "diag/logging.h"
#include "host_wire/attach.h"
#include "korvale-desktop/desk/askpass/broker.h"
#include "korvale-desktop/desk/askpass/request_line.h"
#include "platform/sys/pipe.h"
#include "platform/sys/thread_set.h"
#include "platform/text/utf8.h"

namespace korvale_desktop::desk::askpass {
namespace {

using namespace std::chrono_literals;
namespace wire = host_wire::askpass;

constexpr auto kReadLimit = 10s;
constexpr auto kPromptLimit = 300s;
constexpr auto kLookEvery = 200ms;
constexpr auto kLateAnswer = 5s;

std::optional<std::string> read_request(int fd) {
  timeval limit{.tv_sec = std::chrono::seconds(kReadLimit).count(), .tv_usec = 0};
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) return std::nullopt;
  RequestLine line;
  char chunk[kReadChunk];
  while (!line.complete()) {
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    line.feed(std::string_view(chunk, static_cast<size_t>(got)));
  }
  return line.text();
}

// Whether the asking tool hung up: a peek without waiting that finds the
// end of the stream or an error.
bool asker_gone(int fd) {
  if (!sys::set_nonblocking(fd, true)) return true;
  char byte = 0;
  const ssize_t got = ::recv(fd, &byte, 1, MSG_PEEK);
  const int error = errno;
  if (!sys::set_nonblocking(fd, false)) return true;
  if (got > 0) return false;
  return got == 0 || (error != EAGAIN && error != EWOULDBLOCK);
}

std::optional<Caller> find_caller(Shared& shared, std::string_view token) {
  std::lock_guard lock(shared.callers_mu);
  for (const auto& [registered, caller] : shared.callers) {
    if (host_wire::tokens_match(token, registered)) return caller;
  }
  return std::nullopt;
}

// The remembered secret this request may be given, after forgetting what
// this very run shows to be wrong.
std::optional<std::string> remembered_answer(Shared& shared, const Caller& caller, const wire::AskRequest& request) {
  std::lock_guard lock(shared.remembered_mu);
  auto& remembered = shared.remembered;
  const auto key = std::make_pair(caller.scope, request.prompt);
  // The same run asked something else after being given an answer that
  // nothing has confirmed yet.
  std::erase_if(remembered, [&](const auto& entry) {
    return entry.first != key && !entry.second.confirmed && entry.second.calls.contains(request.call);
  });
  auto found = remembered.find(key);
  if (found == remembered.end()) return std::nullopt;
  if (found->second.calls.contains(request.call)) {
    remembered.erase(found);  // given to this run, which asks again: it was wrong
    return std::nullopt;
  }
  if (!found->second.confirmed) return std::nullopt;
  found->second.calls.insert(request.call);
  found->second.tokens.insert(request.token);
  return found->second.secret;
}

void count_waiting(Shared& shared, const std::string& token, int step) {
  std::lock_guard lock(shared.waiting_mu);
  auto& count = shared.waiting_counts[token];
  count = step > 0 ? count + 1 : count - std::min(count, 1u);
  if (count == 0) shared.waiting_counts.erase(token);
}

void write_reply(int fd, const Reply& reply) { (void)sys::write_all(fd, reply.encode()); }

}  // namespace

void serve(const std::shared_ptr<Shared>& shared, sys::Fd conn, int stop_fd) {
  const int fd = conn.get();
  const auto line = read_request(fd);
  if (!line || !::text::is_valid_utf8(*line)) return;
  const auto request = wire::parse_request(*line);
  if (!request) return;
  const auto caller = find_caller(*shared, request->token);
  if (!caller) {
    diag::warn("askpass", "askpass prompt with an unknown token refused");
    write_reply(fd, Reply{Reply::Cancel{}});
    return;
  }
  const bool host_key = request->prompt.find(kHostKeyQuestion) != std::string::npos;
  if (caller->remember && request->kind == AskKind::Secret && !host_key && !request->call.empty()) {
    if (auto secret = remembered_answer(*shared, *caller, *request)) {
      write_reply(fd, Reply{Reply::Secret{std::move(*secret)}});
      return;
    }
  }

  // Queue the prompt for the window.
  auto channel = std::make_shared<sys::Channel<Reply>>();
  const std::uint64_t id = shared->next_id.fetch_add(1);
  Prompt prompt(channel, shared, id);
  prompt.caller = caller->name;
  prompt.scope = caller->scope;
  prompt.token = request->token;
  prompt.prompt = request->prompt;
  prompt.reason = request->reason;
  prompt.call = request->call;
  prompt.remember = caller->remember;
  prompt.kind = request->kind;
  const auto state = prompt.state_;
  count_waiting(*shared, request->token, +1);
  {
    std::lock_guard lock(shared->prompts_mu);
    shared->prompts.push_back(std::move(prompt));
  }
  shared->notify();

  const auto deadline = std::chrono::steady_clock::now() + kPromptLimit;
  std::optional<Reply> answer;
  bool stopped = false;
  for (;;) {
    sys::RecvStatus status = sys::RecvStatus::Ok;
    auto got = channel->recv_until(std::chrono::steady_clock::now() + kLookEvery, &status);
    if (got) {
      answer = std::move(*got);
      break;
    }
    if (status == sys::RecvStatus::Closed) {
      answer = Reply{Reply::Cancel{}};
      break;
    }
    if (asker_gone(fd)) {
      stopped = true;
      break;
    }
    // The broker goes: nobody will answer.
    if (stop_fd >= 0 && sys::stop_within(stop_fd, 0ms)) {
      answer = Reply{Reply::Cancel{}};
      stopped = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      answer = Reply{Reply::Cancel{}};
      stopped = true;
      break;
    }
  }
  if (stopped) {
    auto waiting_state = static_cast<std::uint8_t>(PromptState::Waiting);
    if (!state->compare_exchange_strong(waiting_state, static_cast<std::uint8_t>(PromptState::Expired))) {
      // Answered at this very moment: its reply is on its way.
      auto late = channel->recv_until(std::chrono::steady_clock::now() + kLateAnswer);
      answer = late ? std::move(*late) : Reply{Reply::Cancel{}};
    } else {
      std::optional<Prompt> withdrawn;  // dropped after the lock
      {
        std::lock_guard lock(shared->prompts_mu);
        auto& prompts = shared->prompts;
        auto it = std::find_if(prompts.begin(), prompts.end(), [&](const Prompt& p) { return p.id() == id; });
        if (it != prompts.end()) {
          withdrawn = std::move(*it);
          prompts.erase(it);
        }
      }
      withdrawn.reset();
      shared->notify();
    }
  }
  count_waiting(*shared, request->token, -1);
  if (answer) write_reply(fd, *answer);
}

}  // namespace korvale_desktop::desk::askpass
