#pragma once

#include <chrono>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "bridge_wire/contract.h"
#include "bridge_wire/peer.h"
#include "bridge_wire/task.h"
#include "korvale-cli/args.h"
#include "korvale-cli/tool.h"
#include "korvale-cli/transport/session.h"
#include "platform/json/json.h"

// The bodies of the bridge verbs. Each takes the session, the tool's
// surroundings and the words after the verb, and gives the text to print or
// the one-line failure; the entry prints them.
namespace korvale_cli::verbs {

using args::Words;
using session::Session;

// A value as compact JSON and a line feed (null for an absent optional).
template <typename T>
std::string json(const T& value) {
  return ::json::write(value) + "\n";
}

// ---- giving work: ask and send

Outcome send(Session& session, Tool& tool, Words words);
Outcome ask(Session& session, Tool& tool, Words words);

// Whether sending tells why a held task waits, or leaves that to the wait
// that follows (which may know more: its recipient's program ended).
enum class Held { Told, LeftToTheWait };
// Sends one task: a fresh idempotency key, patient while the bridge cannot
// be reached, one resend with the same key after an unanswered send.
std::expected<bridge_wire::TaskDelivery, std::string> send_task(Session& session, Tool& tool,
                                                                std::string_view recipient, std::string prompt,
                                                                std::optional<bridge_wire::TaskContract> contract,
                                                                const args::Links& links, Held held);
// Tells the sender why a task just sent is held, and that it goes out once
// that clears; nothing for a task that was not held.
void tell_hold(const Tool& tool, std::string_view recipient, const bridge_wire::TaskDelivery& task);
// Why a task just sent went nowhere: an agent's task that came back neither
// typed into its terminal nor held for it (the bridge types in only held
// tasks later); none otherwise, or when the peers cannot be listed.
std::optional<std::string> never_typed_in(Session& session, std::string_view recipient,
                                          const bridge_wire::TaskDelivery& task);
// send_task, then the wait for its result until the ask budget is spent; an
// agent that never received the task fails the ask at once.
Outcome ask_one(Session& session, Tool& tool, std::string_view agent, std::string prompt,
                std::optional<bridge_wire::TaskContract> contract, const args::Links& links);
// KORVALE_ASK_TIMEOUT_MS, else ten minutes.
std::chrono::milliseconds ask_budget(const Environment& env);
// Asks for the task's result until one comes or the deadline passes. What
// the bridge says of the task meanwhile, and a bridge that cannot be
// reached, are notices as they happen.
Outcome wait_result(Session& session, const Tool& tool, std::string_view agent, const std::string& task_id,
                    Clock::TimePoint deadline);
// Why an ask ends without a result: still queued, or still being worked on.
std::string still_waiting(Session& session, std::string_view agent, const std::string& task_id);
// Several asks at once; one JSON array of answers and failures, by name.
Outcome ask_batch(Session& session, Tool& tool, std::string_view json_text);
// The members of a batch by name: a non-empty JSON object of strings (a
// repeated name keeps its last value); none for anything else.
std::optional<std::map<std::string, std::string>> batch_members(std::string_view json_text);
// The most asks of one batch that run at the same time.
inline constexpr size_t kBatchThreads = 8;

// ---- following a task up

Outcome check(Session& session, Words words);
Outcome wait(Session& session, Tool& tool, Words words);
Outcome tasks(Session& session, Words words);
Outcome cancel(Session& session, Tool& tool, Words words);
Outcome next(Session& session, Tool& tool, Words words);
Outcome result(Session& session, Tool& tool, Words words);

// ---- the roster

Outcome list(Session& session);
Outcome peers(Session& session);
Outcome connect(Session& session, Words words);
Outcome dismiss(Session& session, Words words);
// "Ada (coder · reviewer · ORCHESTRATOR) — on the home machine".
std::string label(const bridge_wire::PeerSummary& peer);
// " — on <machine>[, <waiting>]", empty without a host.
std::string place(const bridge_wire::PeerSummary& peer);
std::string note_place(const std::optional<std::string>& host);
// "<title>:\n" and each line indented by two blanks, or "  (none connected)".
std::string section(std::string_view title, const std::vector<std::string>& lines);

// ---- notes and sync

Outcome note(Session& session, Tool& tool, Words words);
Outcome sync(Session& session, Words words);

// ---- the canvas: recruit and open

Outcome recruit(Session& session, Words words);
Outcome open(Session& session, Words words);

// ---- agent hooks

Outcome agent_event(Session& session, Tool& tool, Words words);
Outcome codex_notify(Session& session, Words words);
Outcome agent_event_call(Session& session, std::string kind, std::string payload);
// A hook payload's event name: the object's non-empty string
// "hook_event_name"; none for anything else.
std::optional<std::string> hook_event_name(std::string_view payload);

}  // namespace korvale_cli::verbs
