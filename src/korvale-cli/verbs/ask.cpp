// Giving work to another agent: send, ask (one agent, raw keystrokes, or a
// batch of agents) and the wait for a task's result.
#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

#include <fmt/format.h>

#include "bridge_wire/busy_retry.h"
#include "bridge_wire/standing.h"
#include "korvale-cli/verbs/verbs.h"
#include "platform/errors/try.h"
#include "platform/json/document.h"
#include "platform/sys/thread.h"

namespace korvale_cli::verbs {
namespace {

using bridge_wire::WireCommand;
using bridge_wire::WireResponse;
using namespace std::chrono_literals;

constexpr std::string_view kSendUsage = "send <agent> [contract flags] <prompt...>";
constexpr std::string_view kAskUsage = "ask <agent> <prompt...> | ask <agent> --raw <input...> | ask --batch '<json>'";
constexpr std::string_view kAskShortUsage = "ask <agent> [contract flags] <prompt...>";
constexpr auto kLongestWaitStep = 120'000ms;
constexpr auto kDefaultBudget = 600'000ms;
// Far beyond any ask a person means, and far inside the clock's range.
constexpr auto kLongestBudget = std::chrono::milliseconds(uint64_t{10} * 365 * 24 * 3600 * 1000);

std::chrono::milliseconds remaining(Clock& clock, Clock::TimePoint deadline) {
  const auto now = clock.now();
  if (now >= deadline) return 0ms;
  return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
}

// Why a request of a wait got no answer, naming the bridge: a connection
// lost on the way in is said as lost.
std::string out_of_reach(const client::ClientError& error) {
  using Kind = client::ClientError::Kind;
  if (error.kind == Kind::Unreachable || error.kind == Kind::ProxyUnreachable || error.kind == Kind::Sandboxed) {
    return error.text();
  }
  return fmt::format("lost the Korvale bridge ({})", error.text());
}

// What follows a task's recipient: the contract flags, then the prompt ("-"
// reads it from standard input).
struct TaskWords {
  args::ContractFlags flags;
  std::string prompt;
};
std::expected<TaskWords, std::string> task_words(Tool& tool, Words after_recipient, std::string_view usage_line) {
  auto flags = TRY(args::contract(after_recipient));
  const Words rest = after_recipient.subspan(flags.rest);
  if (rest.empty()) return std::unexpected(usage(usage_line));
  auto prompt = TRY(args::content(rest, tool.read_stdin));
  return TaskWords{std::move(flags), std::move(prompt)};
}

Outcome raw_input(Session& session, Words words) {
  const std::string input = args::unescape_raw(args::join(words.subspan(2)));
  WireCommand::TerminalInput command{words[0], std::vector<uint8_t>(input.begin(), input.end())};
  auto answer = TRY(session.call(command));
  const auto* written = answer.get_if<WireResponse::TerminalInputWritten>();
  if (written == nullptr) return std::unexpected(session::unexpected(answer));
  return line(std::to_string(written->bytes));
}

// An ask that ends because its recipient left off the task: what happened,
// that the task stays open, and how its result still comes. The sender has
// heard the task's end: what comes of it later is not typed in here as a
// new turn, so the way to it is said.
Failure left_open(std::string_view task_id, const std::string& news) {
  return Failure(fmt::format("{}. Task {} stays open: `korvale wait {}` waits for its result, `korvale cancel {}` drops it",
                             news, task_id, task_id, task_id),
                 Failure::Kind::TaskOpen);
}

}  // namespace

// The members of a batch, by name; none when the text is not a non-empty
// object of strings.
std::optional<std::map<std::string, std::string>> batch_members(std::string_view text) {
  auto doc = ::json::Document::parse(text);
  if (!doc) return std::nullopt;
  const ::json::Node& root = doc->node(doc->root());
  if (root.kind != ::json::Kind::Object || root.count == 0) return std::nullopt;
  std::map<std::string, std::string> members;
  ::json::NodeId key = doc->first_child(doc->root());
  for (uint32_t k = 0; k < root.count; ++k) {
    const ::json::NodeId value = doc->node(key).next;
    if (doc->node(value).kind != ::json::Kind::String) return std::nullopt;
    members[doc->string(key)] = doc->string(value);  // a repeated name: the last value counts
    key = doc->node(value).next;
  }
  return members;
}

std::chrono::milliseconds ask_budget(const Environment& env) {
  const auto value = env.text("KORVALE_ASK_TIMEOUT_MS");
  if (!value) return kDefaultBudget;
  const auto ms = args::timeout(*value);
  if (!ms) return kDefaultBudget;
  return std::chrono::milliseconds(static_cast<int64_t>(std::min<uint64_t>(*ms, kLongestBudget.count())));
}

Outcome send(Session& session, Tool& tool, Words words) {
  if (words.empty()) return std::unexpected(usage(kSendUsage));
  auto given = TRY(task_words(tool, words.subspan(1), kSendUsage));
  auto task = TRY(
      send_task(session, tool, words[0], std::move(given.prompt), std::move(given.flags.contract), given.flags.links,
                Held::Told));
  if (auto why = never_typed_in(session, words[0], task)) tool.notice(*why + ".");
  return line(task.id);
}

Outcome ask(Session& session, Tool& tool, Words words) {
  if (words.size() == 2 && words[0] == "--batch") return ask_batch(session, tool, words[1]);
  if (words.size() < 2) return std::unexpected(usage(kAskUsage));
  if (words.size() >= 3 && words[1] == "--raw") return raw_input(session, words);
  if (words[0].starts_with("--")) return std::unexpected(usage(kAskUsage));
  auto given = TRY(task_words(tool, words.subspan(1), kAskShortUsage));
  auto answer =
      ask_one(session, tool, words[0], std::move(given.prompt), std::move(given.flags.contract), given.flags.links);
  if (!answer) return answer;
  return *answer + "\n";
}

Outcome ask_one(Session& session, Tool& tool, std::string_view agent, std::string prompt,
                std::optional<bridge_wire::TaskContract> contract, const args::Links& links) {
  auto task = TRY(send_task(session, tool, agent, std::move(prompt), std::move(contract), links, Held::LeftToTheWait));
  // Waiting would only spend the budget: nothing will type the task in.
  if (auto why = never_typed_in(session, agent, task)) {
    return std::unexpected(
        fmt::format("{} (`korvale wait {}` waits for it, `korvale cancel {}` drops it)", *why, task.id, task.id));
  }
  if (task.held) {
    // A recipient whose program ended leaves the task open at once: the ask
    // says that, never first that the task goes out once the hold clears.
    const auto first = session.request(WireCommand::WaitResult{task.id, 1});
    const auto* heard = first ? first->get_if<WireResponse::TaskResult>() : nullptr;
    if (heard != nullptr && !heard->result && heard->notice && heard->standing &&
        bridge_wire::left_off(*heard->standing)) {
      return std::unexpected(left_open(task.id, *heard->notice));
    }
    tell_hold(tool, agent, task);
    if (heard != nullptr && !heard->result && heard->notice) tool.notice(*heard->notice);
  }
  const auto deadline = tool.clock->now() + ask_budget(tool.env);
  return wait_result(session, tool, agent, task.id, deadline);
}

Outcome wait_result(Session& session, const Tool& tool, std::string_view agent, const std::string& task_id,
                    Clock::TimePoint deadline) {
  Clock& clock = session.clock();
  bool cut_off = false;  // the bridge could not be reached, and the agent was told
  for (;;) {
    const auto left = remaining(clock, deadline);
    if (left <= 0ms) return std::unexpected(still_waiting(session, agent, task_id));
    const auto step = std::clamp(left, 1ms, kLongestWaitStep);
    auto reply = session.request(WireCommand::WaitResult{task_id, static_cast<uint64_t>(step.count())});
    // Said once when the bridge goes out of reach, and once when it is back.
    if (!reply && !std::exchange(cut_off, true)) {
      tool.notice(fmt::format("still waiting for task {}, but: {}", task_id, out_of_reach(reply.error())));
    } else if (reply && std::exchange(cut_off, false)) {
      tool.notice(fmt::format("the Korvale bridge answers again; still waiting for task {}", task_id));
    }
    if (!reply || bridge_wire::is_busy(*reply)) {
      clock.sleep(std::min(remaining(clock, deadline), std::chrono::milliseconds(1s)));
      continue;
    }
    auto answer = TRY(session::answer(std::move(reply)));
    const auto* result = answer.get_if<WireResponse::TaskResult>();
    if (result == nullptr) return std::unexpected(session::unexpected(answer));
    if (!result->result) {
      // The bridge has already waited, or ended its wait to say how the task
      // stands. An agent that asked sees nothing until the ask ends, so one
      // whose recipient left off the task hears it now, not in ten minutes.
      if (result->notice && result->standing && bridge_wire::left_off(*result->standing)) {
        return std::unexpected(left_open(task_id, *result->notice));
      }
      if (result->notice) tool.notice(*result->notice);
      continue;
    }
    if (result->result->state == bridge_wire::TaskState::Failed) {
      // Korvale's own failure (the agent ended, the time ran out) is no report of the agent's.
      const std::string_view how = result->result->by_korvale ? "task {1} for {0} failed: {2}"
                                                                : "{0} reported that task {1} failed: {2}";
      return std::unexpected(fmt::format(fmt::runtime(how), agent, result->result->task_id, result->result->content));
    }
    return result->result->content;
  }
}

std::string still_waiting(Session& session, std::string_view agent, const std::string& task_id) {
  auto reply = session.request(WireCommand::Tasks{});
  if (reply) {
    if (const auto* list = reply->get_if<WireResponse::Tasks>()) {
      for (const auto& row : list->tasks) {
        if (row.delivery.id == task_id && row.delivery.state == bridge_wire::TaskState::Pending) {
          return fmt::format("{} never received task {}: it is still queued", agent, task_id);
        }
      }
    }
  }
  return fmt::format(
      "{} has not answered task {} yet; it is still working \u2014 run korvale check \"{}\" to see progress, then wait "
      "again",
      agent, task_id, agent);
}

Outcome ask_batch(Session& session, Tool& tool, std::string_view json_text) {
  const auto members = batch_members(json_text);
  if (!members) return std::unexpected(std::string(R"(ask --batch takes a JSON object like {"Agent": "prompt"})"));

  struct Row {
    std::string name;
    Outcome outcome;
  };
  const std::vector<std::pair<std::string, std::string>> work(members->begin(), members->end());
  std::vector<Row> rows(work.size());
  std::atomic<size_t> next{0};
  // A bounded pool: a batch of any size runs at most kBatchThreads asks at once.
  const auto worker = [&] {
    for (size_t k = next.fetch_add(1); k < work.size(); k = next.fetch_add(1)) {
      try {
        rows[k] = Row{work[k].first, ask_one(session, tool, work[k].first, work[k].second, std::nullopt, {})};
      } catch (...) {
        rows[k] = Row{"", std::unexpected(std::string("ask thread panicked"))};
      }
    }
  };
  std::vector<std::thread> threads;
  const size_t count = std::min(work.size(), kBatchThreads);
  for (size_t k = 0; k < count; ++k) {
    try {
      threads.push_back(sys::spawn_thread("korvale-ask", worker));
    } catch (const std::system_error&) {
      break;  // the system refused another thread: the ones running share the work
    }
  }
  if (threads.empty()) worker();
  for (auto& t : threads) t.join();

  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.name < b.name; });
  std::string out;
  ::json::Writer writer(out);
  writer.begin_array();
  for (const Row& row : rows) {
    writer.begin_object();
    if (row.outcome) {
      writer.key("name");
      writer.string(row.name);
      writer.key("output");
      writer.string(*row.outcome);
    } else {
      writer.key("error");
      writer.string(row.outcome.error().message);
      writer.key("name");
      writer.string(row.name);
    }
    writer.end_object();
  }
  writer.end_array();
  return out + "\n";
}

}  // namespace korvale_cli::verbs
