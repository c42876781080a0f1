// Following a task up, one request each: check, wait, tasks and cancel for
// the sender, next and result for the recipient.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "bridge_wire/standing.h"

#include "korvale-cli/verbs/verbs.h"
#include "platform/errors/try.h"
#include "platform/json/tree.h"

namespace korvale_cli::verbs {
namespace {

using bridge_wire::WireCommand;
using bridge_wire::WireResponse;

constexpr uint64_t kDefaultWaitMs = 30'000;
// Far beyond any wait a person means, and far inside the clock's range.
constexpr uint64_t kLongestWaitMs = uint64_t{10} * 365 * 24 * 3600 * 1000;

std::chrono::milliseconds remaining(Clock& clock, Clock::TimePoint deadline) {
  const auto now = clock.now();
  if (now >= deadline) return std::chrono::milliseconds::zero();
  return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
}

// A copy of `value` with the canvas's name after each "sender" and
// "recipient" id that has one ("sender":"terminal-8","sender_name":"Terminal
// 2"): the ids stay as they were, for the callers that read them.
json::Tree named(const json::Tree& value, const bridge_wire::Names& names) {
  if (value.is_array()) {
    json::Tree out = json::Tree::array();
    for (const auto& item : value) out.push_back(named(item, names));
    return out;
  }
  if (!value.is_object()) return value;
  json::Tree out = json::Tree::object();
  for (const auto& [key, member] : value.items()) {
    out[key] = named(member, names);
    if ((key == "sender" || key == "recipient") && member.is_string()) {
      if (const auto name = names.find(member.get<std::string>()); name != names.end()) out[key + "_name"] = name->second;
    }
  }
  return out;
}

// `value` as compact JSON and a line feed, with the names beside its ids.
template <typename T>
Outcome json_named(const T& value, const bridge_wire::Names& names) {
  if (names.empty()) return json(value);
  auto tree = json::to_tree(value);
  if (!tree) return json(value);
  auto text = json::write(named(*tree, names));
  if (!text) return json(value);
  return *text + "\n";
}

// One call whose answer must be of kind K; gives the answer's K.
template <typename K>
std::expected<K, std::string> call_for(Session& session, const WireCommand& command) {
  auto answer = TRY(session.call(command));
  const auto* kind = answer.get_if<K>();
  if (kind == nullptr) return std::unexpected(session::unexpected(answer));
  return *kind;
}

}  // namespace

Outcome check(Session& session, Words words) {
  if (words.size() != 1) return std::unexpected(usage("check <agent>"));
  auto screen = TRY(call_for<WireResponse::Screen>(session, WireCommand::Screen{words[0]}));
  return line(screen.text);
}

// Waits the whole time asked for the result (the bridge holds one request
// two minutes at most), passing on what the bridge says of the task
// meanwhile. None by then, or the recipient left off the task: the task
// stays open, which is said with the way on and the exit status of a task
// left open; nothing goes to standard output, so no caller reads a result
// that is not there.
Outcome wait(Session& session, Tool& tool, Words words) {
  if (words.empty() || words.size() > 2) return std::unexpected(usage("wait <task-id> [ms]"));
  uint64_t wait_ms = kDefaultWaitMs;
  if (words.size() == 2) {
    auto ms = TRY(args::timeout(words[1]));
    wait_ms = ms;
  }
  const std::string& id = words[0];
  Clock& clock = session.clock();
  const auto deadline = clock.now() + std::chrono::milliseconds(std::min<uint64_t>(wait_ms, kLongestWaitMs));
  for (bool first = true;; first = false) {
    const auto left = remaining(clock, deadline);
    if (!first && left == std::chrono::milliseconds::zero()) break;
    auto result = TRY(
        call_for<WireResponse::TaskResult>(session, WireCommand::WaitResult{id, static_cast<uint64_t>(left.count())}));
    if (result.notice) tool.notice(*result.notice);
    if (result.result) return json_named(*result.result, result.names);
    if (result.notice && result.standing && bridge_wire::left_off(*result.standing)) break;
    // A bridge that answered early with nothing to say is not asked again at once.
    if (!result.notice) clock.sleep(std::min(remaining(clock, deadline), std::chrono::milliseconds(1000)));
  }
  return std::unexpected(Failure(fmt::format("no result for task {} yet; it stays open: `korvale wait {}` waits again, "
                                             "`korvale cancel {}` drops it",
                                             id, id, id),
                                 Failure::Kind::TaskOpen));
}

Outcome tasks(Session& session, Words words) {
  if (!words.empty()) return std::unexpected(usage("tasks"));
  auto list = TRY(call_for<WireResponse::Tasks>(session, WireCommand::Tasks{}));
  return json_named(list.tasks, list.names);
}

Outcome cancel(Session& session, Tool& tool, Words words) {
  if (words.empty()) return std::unexpected(usage("cancel <task-id> [reason...]"));
  std::optional<std::string> reason;
  if (words.size() > 1) {
    auto text = TRY(args::content(words.subspan(1), tool.read_stdin));
    reason = std::move(text);
  }
  auto cancelled = TRY(call_for<WireResponse::TaskCancelled>(session, WireCommand::CancelTask{words[0], reason}));
  return line(fmt::format("cancelled {}", fmt::join(cancelled.cancelled, ", ")));
}

// What `korvale next` says of a task a waiter was handed before: it may
// have printed it before it went.
constexpr std::string_view kHandedOutBefore = "handed out before; it may have been printed already";

// The task as written out: its JSON, with the mark of a task handed out
// before among its members.
std::string task_line(const WireResponse::NextTask& handed) {
  if (!handed.handed_out_before) return json(handed.task);
  auto tree = json::to_tree(*handed.task);
  if (!tree) return json(handed.task);
  (*tree)["handed_out_before"] = std::string(kHandedOutBefore);
  auto text = json::write(*tree);
  return text ? *text + "\n" : json(handed.task);
}

Outcome next(Session& session, Tool& tool, Words words) {
  if (words.size() > 1) return std::unexpected(usage("next [ms]"));
  uint64_t wait_ms = kDefaultWaitMs;
  if (words.size() == 1) {
    auto ms = TRY(args::timeout(words[0]));
    wait_ms = ms;
  }
  // A task is this waiter's only once it is written out and the bridge
  // heard so, on the same connection, within a few seconds: a waiter
  // stopped or killed before, or whose output went nowhere, keeps nothing
  // from it, and the task goes to the recipient's next ask.
  bool written = false;
  auto followed = session.call_then(WireCommand::NextTask{wait_ms, true}, [&](const WireResponse& first) {
    std::optional<WireCommand> word;
    const auto* handed = first.get_if<WireResponse::NextTask>();
    if (handed == nullptr || !handed->confirm || !handed->task) return word;
    if (handed->handed_out_before) {
      tool.notice(fmt::format("task {} was {}", handed->task->id, kHandedOutBefore));
    }
    written = tool.write_out(task_line(*handed));
    if (written) word = WireCommand::TaskTaken{handed->task->id};
    return word;
  });
  auto first = TRY(std::move(followed.first));
  const auto* task = first.get_if<WireResponse::NextTask>();
  if (task == nullptr) return std::unexpected(session::unexpected(first));
  // A bridge too old to wait for the word delivered the task as it answered.
  if (!task->confirm || !task->task) return json(task->task);
  if (!written) return std::unexpected(std::string("could not write the task out; it stays for the next `korvale next`"));
  if (followed.then && !*followed.then) {
    const std::string& id = task->task->id;
    // Refused: the task is not this waiter's, and another waiter gets it.
    if (followed.then_refused) {
      return std::unexpected(
          Failure(fmt::format("task {} was written out, but it is not this waiter's: {}", id, followed.then->error())));
    }
    tool.notice(fmt::format("task {} was written out, but the bridge did not hear it was taken ({}); it may be "
                            "handed out again",
                            id, followed.then->error()));
  }
  return std::string();
}

Outcome result(Session& session, Tool& tool, Words words) {
  constexpr std::string_view kUsage = "result [--failed] <task-id> <summary...>";
  if (words.empty()) return std::unexpected(usage(kUsage));
  const bool failed = words[0] == "--failed";
  const Words rest = failed ? words.subspan(1) : words;
  if (failed && rest.empty()) return std::unexpected(usage(kUsage));
  for (const std::string& word : rest) {
    if (word == "--failed") return std::unexpected(std::string("--failed must come right after `result`"));
  }
  if (rest.size() < 2) return std::unexpected(usage(kUsage));
  auto summary = TRY(args::content(rest.subspan(1), tool.read_stdin));
  auto stored = TRY(
      call_for<WireResponse::ResultSubmitted>(session, WireCommand::SubmitResult{rest[0], std::move(summary), failed}));
  return json(stored.result);
}

}  // namespace korvale_cli::verbs
