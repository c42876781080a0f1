#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host_wire/json_value.h"
#include "platform/json/json.h"

// Whether the agent in each terminal needs the user: status updates and
// the host's journal of notable states.
namespace host_wire::attention {

enum class State {
  Starting,
  Running,
  Idle,
  TurnDone,
  NeedsInput,
  NeedsApproval,
  Exited,
  Failed,
  Disconnected
};
enum class Source {
  Process,
  Hook,
  Notification,
  Heuristic
};

// The reason of an idle status whose agent was interrupted (its question
// denied, or Esc pressed) and waits at its prompt: from its own hook or its
// screen.
inline constexpr std::string_view kInterrupted = "interrupted";

// An agent that cannot go on by itself for a while says so in the program's
// own words, which its status carries after one of these words and ": ":
// at a usage limit of its account (needs input: another account, or time),
// or retrying a call to its service that fails (running: a connection
// refused, a server error). Older desktops show such a reason as it is.
//
//   if (auto words = reason_after(status, kUsageLimit)) show("usage limit", *words);
inline constexpr std::string_view kUsageLimit = "usage limit";
inline constexpr std::string_view kRetrying = "retrying";

// "<word>: <words>".
inline std::string reason_with(std::string_view word, std::string_view words) {
  std::string out(word);
  out += ": ";
  out += words;
  return out;
}

// The question an agent waits on, as the host read it off its screen: the
// rows it fills as they were drawn, the cells in them that move by
// themselves (a spinner, a clock), what it says and its options, and what
// approving and denying it take. The desk answers by this record, once its
// own frames have shown those rows standing, apart from the live cells.
struct AskedRow {
  uint16_t row = 0;  // the screen row, 0 at the top
  std::string text;
  friend bool operator==(const AskedRow&, const AskedRow&) = default;
};
// The rows a line of a question was read off: the first, and how many (0:
// the program's own words, which no row shows).
struct LineRows {
  uint16_t row = 0;
  uint16_t rows = 0;
  friend bool operator==(const LineRows&, const LineRows&) = default;
};
struct LiveCells {
  uint16_t row = 0;  // cells [from, to) of a screen row
  uint16_t from = 0;
  uint16_t to = 0;
  friend bool operator==(const LiveCells&, const LiveCells&) = default;
};
// How an answer is given: the cursor moved from one option to another and
// Enter; one step of the cursor towards an option the screen hides; a key
// of its own (Enter, Esc, an option's number, "y" or "n" with Enter); or
// none, and why.
enum class AnswerHow { None, Move, StepDown, StepUp, Enter, Esc, Number, Yes, No };
struct AnswerWay {
  AnswerHow how = AnswerHow::None;
  uint16_t from = 0;  // Move, StepDown, StepUp: the options, top first
  uint16_t to = 0;
  uint16_t number = 0;  // Number
  std::string option;   // the answer's words, as drawn
  std::optional<std::string> why;  // None: why there is no answer
  friend bool operator==(const AnswerWay&, const AnswerWay&) = default;
};
struct Asked {
  std::vector<AskedRow> rows;  // top to bottom
  std::vector<LiveCells> live;
  // What it asks, as its key is made of: its lines and options, live words
  // marked (U+E000).
  std::vector<std::string> words;
  std::vector<std::string> options;
  int32_t first_number = 0;
  bool cut = false;
  bool from_top = false;
  // As drawn: its lines (hints left out) with the one that asks, its
  // options, the one the cursor is on.
  std::vector<std::string> said;
  std::vector<LineRows> said_rows;
  uint16_t asking = 0;
  std::vector<std::string> shown_options;
  std::optional<uint16_t> marked;
  AnswerWay approve;
  AnswerWay deny;
  friend bool operator==(const Asked&, const Asked&) = default;
};

struct Status {
  State state = State::Starting;
  std::optional<std::string> reason;
  Source source = Source::Process;
  uint8_t confidence = 0;
  uint64_t since_ms = 0;
  // The question the agent waits on, while it waits: a new id, unguessable,
  // for every question drawn anew, so an answer meant for one never lands on
  // the next.
  std::optional<std::string> prompt;
  // What that question asks, by its words and options as the screen drew
  // them when the host read it (attention::question_key); nothing before
  // the screen showed it. An answer goes only into a screen that asks it.
  std::optional<std::string> question;
  // Whether the program shows its ready prompt, steady, by the host's
  // reading (steady_prompt): only there does anything typed go in as a
  // prompt. Absent from an older host.
  std::optional<bool> ready;
  // That question whole, as the host read it; absent from an older host.
  std::optional<Asked> asked;
  friend bool operator==(const Status&, const Status&) = default;
};

// A prompt read off the screen stands once it has stood this long: a
// moment's quiet (a program drawing, or starting itself again) is no
// prompt.
inline constexpr uint64_t kSteadyPromptMs = 500;

// Whether a prompt shown since `since` (the host's clock) stands at `now`.
inline bool steady_prompt(std::optional<uint64_t> since, uint64_t now) {
  return since && now >= *since + kSteadyPromptMs;
}

// The program's words of a status whose reason is `word`, ": " and them: a
// usage limit only while it needs input, a retry only while it runs.
inline std::optional<std::string_view> reason_after(const Status& status, std::string_view word) {
  const State wanted = word == kUsageLimit ? State::NeedsInput : State::Running;
  if (status.state != wanted || !status.reason) return std::nullopt;
  const std::string_view reason = *status.reason;
  if (reason.size() <= word.size() + 2 || !reason.starts_with(word) || reason.substr(word.size(), 2) != ": ") {
    return std::nullopt;
  }
  return reason.substr(word.size() + 2);
}

namespace event {
struct StatusChanged {
  Status status;
  friend bool operator==(const StatusChanged&, const StatusChanged&) = default;
};
struct Bell {
  friend bool operator==(const Bell&, const Bell&) = default;
};
struct Session {
  std::string session_id;
  friend bool operator==(const Session&, const Session&) = default;
};
}  // namespace event

struct AttentionEvent : std::variant<event::StatusChanged, event::Bell, event::Session> {
  using variant::variant;
};

struct AttentionUpdate {
  std::string peer_id;
  AttentionEvent event;
  friend bool operator==(const AttentionUpdate&, const AttentionUpdate&) = default;
};

struct JournalEntry {
  uint64_t at_ms = 0;
  std::string peer_id;
  State state = State::Starting;
  std::optional<std::string> reason;
  friend bool operator==(const JournalEntry&, const JournalEntry&) = default;
};

}  // namespace host_wire::attention

template <>
struct json::Describe<host_wire::attention::State> {
  using S = host_wire::attention::State;
  static constexpr auto enumeration = json::enumeration<S>("State", {{S::Starting, "starting"},
                                                                     {S::Running, "running"},
                                                                     {S::Idle, "idle"},
                                                                     {S::TurnDone, "turn_done"},
                                                                     {S::NeedsInput, "needs_input"},
                                                                     {S::NeedsApproval, "needs_approval"},
                                                                     {S::Exited, "exited"},
                                                                     {S::Failed, "failed"},
                                                                     {S::Disconnected, "disconnected"}});
};

template <>
struct json::Describe<host_wire::attention::Source> {
  using S = host_wire::attention::Source;
  static constexpr auto enumeration = json::enumeration<S>(
      "Source",
      {{S::Process, "process"}, {S::Hook, "hook"}, {S::Notification, "notification"}, {S::Heuristic, "heuristic"}});
};

template <>
struct json::Describe<host_wire::attention::AskedRow> {
  using T = host_wire::attention::AskedRow;
  static constexpr auto record = json::record<T>("AskedRow", json::field("row", &T::row), json::field("text", &T::text));
};

template <>
struct json::Describe<host_wire::attention::LineRows> {
  using T = host_wire::attention::LineRows;
  static constexpr auto record =
      json::record<T>("LineRows", json::field("row", &T::row), json::field("rows", &T::rows));
};

template <>
struct json::Describe<host_wire::attention::LiveCells> {
  using T = host_wire::attention::LiveCells;
  static constexpr auto record = json::record<T>("LiveCells", json::field("row", &T::row),
                                                 json::field("from", &T::from), json::field("to", &T::to));
};

template <>
struct json::Describe<host_wire::attention::AnswerHow> {
  using H = host_wire::attention::AnswerHow;
  static constexpr auto enumeration = json::enumeration<H>("AnswerHow", {{H::None, "none"},
                                                                         {H::Move, "move"},
                                                                         {H::StepDown, "step_down"},
                                                                         {H::StepUp, "step_up"},
                                                                         {H::Enter, "enter"},
                                                                         {H::Esc, "esc"},
                                                                         {H::Number, "number"},
                                                                         {H::Yes, "yes"},
                                                                         {H::No, "no"}});
};

template <>
struct json::Describe<host_wire::attention::AnswerWay> {
  using T = host_wire::attention::AnswerWay;
  static constexpr auto record = json::record<T>(
      "AnswerWay", json::field("how", &T::how), json::field("from", &T::from, json::Default | json::OmitDefault),
      json::field("to", &T::to, json::Default | json::OmitDefault),
      json::field("number", &T::number, json::Default | json::OmitDefault),
      json::field("option", &T::option, json::Default | json::OmitEmpty), json::field("why", &T::why, json::OmitAbsent));
};

template <>
struct json::Describe<host_wire::attention::Asked> {
  using T = host_wire::attention::Asked;
  static constexpr auto record = json::record<T>(
      "Asked", json::field("rows", &T::rows), json::field("live", &T::live, json::Default | json::OmitEmpty),
      json::field("words", &T::words), json::field("options", &T::options, json::Default | json::OmitEmpty),
      json::field("first_number", &T::first_number, json::Default | json::OmitDefault),
      json::field("cut", &T::cut, json::Default | json::OmitDefault),
      json::field("from_top", &T::from_top, json::Default | json::OmitDefault), json::field("said", &T::said),
      json::field("said_rows", &T::said_rows, json::Default | json::OmitEmpty),
      json::field("asking", &T::asking, json::Default | json::OmitDefault),
      json::field("shown_options", &T::shown_options, json::Default | json::OmitEmpty),
      json::field("marked", &T::marked, json::OmitAbsent), json::field("approve", &T::approve),
      json::field("deny", &T::deny));
};

template <>
struct json::Describe<host_wire::attention::Status> {
  using T = host_wire::attention::Status;
  static constexpr auto record =
      json::record<T>("Status", json::field("state", &T::state), json::field("reason", &T::reason),
                      json::field("source", &T::source), json::field("confidence", &T::confidence),
                      json::field("since_ms", &T::since_ms), json::field("prompt", &T::prompt, json::OmitAbsent),
                      json::field("question", &T::question, json::OmitAbsent),
                      json::field("ready", &T::ready, json::OmitAbsent),
                      json::field("asked", &T::asked, json::OmitAbsent))
          .with_array_form();
};

template <>
struct json::Describe<host_wire::attention::event::StatusChanged> {
  using T = host_wire::attention::event::StatusChanged;
  static constexpr auto record = json::record<T>("Status", json::field("status", &T::status));
};
template <>
struct json::Describe<host_wire::attention::event::Bell> {
  static constexpr auto record = json::record<host_wire::attention::event::Bell>("Bell");
};
template <>
struct json::Describe<host_wire::attention::event::Session> {
  using T = host_wire::attention::event::Session;
  static constexpr auto record = json::record<T>("Session", json::field("session_id", &T::session_id));
};

template <>
struct json::Describe<host_wire::attention::AttentionEvent> {
  static constexpr auto tagged =
      json::internally_tagged<host_wire::attention::AttentionEvent>(
          "AttentionEvent", "event", json::alt<host_wire::attention::event::StatusChanged>("status"),
          json::alt<host_wire::attention::event::Bell>("bell"),
          json::alt<host_wire::attention::event::Session>("session"))
          .with_array_form();
};

template <>
struct json::Describe<host_wire::attention::AttentionUpdate> {
  using T = host_wire::attention::AttentionUpdate;
  static constexpr auto record =
      json::record<T>("AttentionUpdate", json::field("peer_id", &T::peer_id), json::field("event", &T::event))
          .with_exact_array_form();
};

template <>
struct json::Describe<host_wire::attention::JournalEntry> {
  using T = host_wire::attention::JournalEntry;
  static constexpr auto record =
      json::record<T>("JournalEntry", json::field("at_ms", &T::at_ms), json::field("peer_id", &T::peer_id),
                      json::field("state", &T::state), json::field("reason", &T::reason))
          .with_exact_array_form();
};
