#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "bridge_wire/canvas.h"
#include "bridge_wire/error_code.h"
#include "bridge_wire/note.h"
#include "bridge_wire/peer.h"
#include "bridge_wire/portal_reply.h"
#include "bridge_wire/standing.h"
#include "bridge_wire/task.h"
#include "bridge_wire/task_result.h"
#include "platform/json/json.h"

// The bridge's answer to one command: an object tagged by "type" with the
// kind's fields beside it. Every field is always written; the two optional
// records (`task` of next_task, `result` of task_result) as null.
namespace bridge_wire {

// The kinds in catalogue order (the order of the wire and of reader messages).
enum class ResponseKind : uint8_t {
  Identified,
  Peers,
  Roster,
  TaskSent,
  NextTask,
  ResultSubmitted,
  TaskCancelled,
  TaskResult,
  Tasks,
  Notes,
  Note,
  NoteAppended,
  NoteCreated,
  Screen,
  TerminalInputWritten,
  Portals,
  Portal,
  PortalCreated,
  PortalClosed,
  PortalDevices,
  Recruited,
  Dismissed,
  Connected,
  AgentEventAccepted,
  UrlOpened,
  Synced,
  Error,
  TaskTaken,
};

// The names the canvas shows for the peer ids an answer holds
// ("terminal-8" → "Terminal 2"), so that a reader can say who is meant.
// Left out when empty; an older bridge sends none.
using Names = std::map<std::string, std::string>;

struct WireResponse {
  // the bridge's endpoint name: its socket's file name, "w-<32 hex>.sock"
  struct Identified {
    std::string endpoint;
    friend bool operator==(const Identified&, const Identified&) = default;
  };
  // the agents connected to the caller, in topology order
  struct Peers {
    std::vector<PeerSummary> peers;
    friend bool operator==(const Peers&, const Peers&) = default;
  };
  // everything within the caller's reach; the two lists with defaults may be missing on input
  struct Roster {
    PeerSummary you;
    std::vector<PeerSummary> peers;
    std::vector<PeerSummary> cross_canvas_peers;
    std::vector<ConnectedNoteSummary> notes;
    std::vector<ConnectedPortalSummary> portals;
    friend bool operator==(const Roster&, const Roster&) = default;
  };
  // the task as the bridge stored it
  struct TaskSent {
    TaskDelivery task;
    friend bool operator==(const TaskSent&, const TaskSent&) = default;
  };
  // the task handed to the caller; null when none came within the wait.
  // `confirm`: the bridge waits, a few seconds at most, for task_taken on
  // this connection before the task counts as the caller's (left out when
  // false). `handed_out_before`: a waiter was handed it before and may have
  // printed it (left out when false).
  struct NextTask {
    std::optional<TaskDelivery> task;
    bool confirm = false;
    bool handed_out_before = false;
    friend bool operator==(const NextTask&, const NextTask&) = default;
  };
  // the result as stored
  struct ResultSubmitted {
    bridge_wire::TaskResult result;
    friend bool operator==(const ResultSubmitted&, const ResultSubmitted&) = default;
  };
  // the failed result of the cancelled task and every id the cancel stopped, that task first
  struct TaskCancelled {
    bridge_wire::TaskResult result;
    std::vector<std::string> cancelled;
    friend bool operator==(const TaskCancelled&, const TaskCancelled&) = default;
  };
  // a task's result; null while it has none. A wait that ends early without
  // one says why in `notice`, and how the task stands in `standing`: what
  // the task waits on changed (its recipient waits on a question, stopped,
  // cannot be reached, goes on again).
  struct TaskResult {
    std::optional<bridge_wire::TaskResult> result;
    std::optional<std::string> notice;  // left out when absent
    std::optional<Standing> standing;   // beside a notice; left out when absent
    Names names;                        // of the result's sender and recipient
    friend bool operator==(const TaskResult&, const TaskResult&) = default;
  };
  // the tasks the caller sent or received
  struct Tasks {
    std::vector<TaskSummary> tasks;
    Names names;  // of every terminal the rows name
    friend bool operator==(const Tasks&, const Tasks&) = default;
  };
  // the notes connected to the caller
  struct Notes {
    std::vector<ConnectedNoteSummary> notes;
    friend bool operator==(const Notes&, const Notes&) = default;
  };
  // a whole note with its revision
  struct Note {
    NoteDocument note;
    friend bool operator==(const Note&, const Note&) = default;
  };
  // answers note_write, note_edit and note_append
  struct NoteAppended {
    NoteAppendResult result;
    friend bool operator==(const NoteAppended&, const NoteAppended&) = default;
  };
  struct NoteCreated {
    NamedRef note;
    friend bool operator==(const NoteCreated&, const NoteCreated&) = default;
  };
  // the rows of an agent's screen, right-trimmed, joined by newlines
  struct Screen {
    std::string text;
    friend bool operator==(const Screen&, const Screen&) = default;
  };
  struct TerminalInputWritten {
    uint64_t bytes = 0;
    friend bool operator==(const TerminalInputWritten&, const TerminalInputWritten&) = default;
  };
  struct Portals {
    std::vector<ConnectedPortalSummary> portals;
    friend bool operator==(const Portals&, const Portals&) = default;
  };
  struct Portal {
    portal::PortalReply reply;
    friend bool operator==(const Portal&, const Portal&) = default;
  };
  struct PortalCreated {
    NamedRef portal;
    friend bool operator==(const PortalCreated&, const PortalCreated&) = default;
  };
  struct PortalClosed {
    friend bool operator==(const PortalClosed&, const PortalClosed&) = default;
  };
  // never written by this system's bridge; read all the same
  struct PortalDevices {
    std::string text;
    friend bool operator==(const PortalDevices&, const PortalDevices&) = default;
  };
  struct Recruited {
    bridge_wire::Recruited peer;
    friend bool operator==(const Recruited&, const Recruited&) = default;
  };
  struct Dismissed {
    NamedRef peer;
    friend bool operator==(const Dismissed&, const Dismissed&) = default;
  };
  struct Connected {
    ConnectSpec pair;
    friend bool operator==(const Connected&, const Connected&) = default;
  };
  struct AgentEventAccepted {
    friend bool operator==(const AgentEventAccepted&, const AgentEventAccepted&) = default;
  };
  struct UrlOpened {
    friend bool operator==(const UrlOpened&, const UrlOpened&) = default;
  };
  // a git sync's report, one line per element
  struct Synced {
    std::vector<std::string> lines;
    friend bool operator==(const Synced&, const Synced&) = default;
  };
  // the task the caller wrote out is its own now
  struct TaskTaken {
    std::string task_id;
    friend bool operator==(const TaskTaken&, const TaskTaken&) = default;
  };
  // a refused command: one sentence for the agent
  struct Error {
    ErrorCode code = ErrorCode::Internal;
    std::string message;
    friend bool operator==(const Error&, const Error&) = default;
  };

  using Variant = std::variant<Identified, Peers, Roster, TaskSent, NextTask, ResultSubmitted, TaskCancelled,
                               TaskResult, Tasks, Notes, Note, NoteAppended, NoteCreated, Screen, TerminalInputWritten,
                               Portals, Portal, PortalCreated, PortalClosed, PortalDevices, Recruited, Dismissed,
                               Connected, AgentEventAccepted, UrlOpened, Synced, Error, TaskTaken>;
  Variant value;

  WireResponse() = default;
  template <typename K>
  requires(!std::is_same_v<std::decay_t<K>, WireResponse> && std::is_constructible_v<Variant, K&&>)
      WireResponse(K&& kind)
      : value(std::forward<K>(kind)) {}

  ResponseKind kind() const { return static_cast<ResponseKind>(value.index()); }
  // The kind's tag ("identified" ... "error").
  std::string_view name() const;

  template <typename K>
  const K* get_if() const {
    return std::get_if<K>(&value);
  }

  friend bool operator==(const WireResponse&, const WireResponse&) = default;
};

// The tag of a kind.
std::string_view response_name(ResponseKind kind);

// The `error` answer with its code and message.
WireResponse error(ErrorCode code, std::string message);

}  // namespace bridge_wire

template <>
struct json::Describe<bridge_wire::WireResponse::Identified> {
  using T = bridge_wire::WireResponse::Identified;
  static constexpr auto record = json::record<T>("Identified", json::field("endpoint", &T::endpoint));
};
template <>
struct json::Describe<bridge_wire::WireResponse::Peers> {
  using T = bridge_wire::WireResponse::Peers;
  static constexpr auto record = json::record<T>("Peers", json::field("peers", &T::peers));
};
template <>
struct json::Describe<bridge_wire::WireResponse::Roster> {
  using T = bridge_wire::WireResponse::Roster;
  static constexpr auto record =
      json::record<T>("Roster", json::field("you", &T::you), json::field("peers", &T::peers),
                      json::field("cross_canvas_peers", &T::cross_canvas_peers, json::Default),
                      json::field("notes", &T::notes), json::field("portals", &T::portals, json::Default));
};
template <>
struct json::Describe<bridge_wire::WireResponse::TaskSent> {
  using T = bridge_wire::WireResponse::TaskSent;
  static constexpr auto record = json::record<T>("TaskSent", json::field("task", &T::task));
};
template <>
struct json::Describe<bridge_wire::WireResponse::NextTask> {
  using T = bridge_wire::WireResponse::NextTask;
  static constexpr auto record = json::record<T>(
      "NextTask", json::field("task", &T::task), json::field("confirm", &T::confirm, json::Default | json::OmitDefault),
      json::field("handed_out_before", &T::handed_out_before, json::Default | json::OmitDefault));
};
template <>
struct json::Describe<bridge_wire::WireResponse::ResultSubmitted> {
  using T = bridge_wire::WireResponse::ResultSubmitted;
  static constexpr auto record = json::record<T>("ResultSubmitted", json::field("result", &T::result));
};
template <>
struct json::Describe<bridge_wire::WireResponse::TaskCancelled> {
  using T = bridge_wire::WireResponse::TaskCancelled;
  static constexpr auto record =
      json::record<T>("TaskCancelled", json::field("result", &T::result), json::field("cancelled", &T::cancelled));
};
template <>
struct json::Describe<bridge_wire::WireResponse::TaskResult> {
  using T = bridge_wire::WireResponse::TaskResult;
  static constexpr auto record = json::record<T>("TaskResult", json::field("result", &T::result),
                                                 json::field("notice", &T::notice, json::OmitAbsent),
                                                 json::field("standing", &T::standing, json::OmitAbsent),
                                                 json::field("names", &T::names, json::Default | json::OmitEmpty));
};
template <>
struct json::Describe<bridge_wire::WireResponse::Tasks> {
  using T = bridge_wire::WireResponse::Tasks;
  static constexpr auto record = json::record<T>("Tasks", json::field("tasks", &T::tasks),
                                                 json::field("names", &T::names, json::Default | json::OmitEmpty));
};
template <>
struct json::Describe<bridge_wire::WireResponse::Notes> {
  using T = bridge_wire::WireResponse::Notes;
  static constexpr auto record = json::record<T>("Notes", json::field("notes", &T::notes));
};
template <>
struct json::Describe<bridge_wire::WireResponse::Note> {
  using T = bridge_wire::WireResponse::Note;
  static constexpr auto record = json::record<T>("Note", json::field("note", &T::note));
};
template <>
struct json::Describe<bridge_wire::WireResponse::NoteAppended> {
  using T = bridge_wire::WireResponse::NoteAppended;
  static constexpr auto record = json::record<T>("NoteAppended", json::field("result", &T::result));
};
template <>
struct json::Describe<bridge_wire::WireResponse::NoteCreated> {
  using T = bridge_wire::WireResponse::NoteCreated;
  static constexpr auto record = json::record<T>("NoteCreated", json::field("note", &T::note));
};
template <>
struct json::Describe<bridge_wire::WireResponse::Screen> {
  using T = bridge_wire::WireResponse::Screen;
  static constexpr auto record = json::record<T>("Screen", json::field("text", &T::text));
};
template <>
struct json::Describe<bridge_wire::WireResponse::TerminalInputWritten> {
  using T = bridge_wire::WireResponse::TerminalInputWritten;
  static constexpr auto record = json::record<T>("TerminalInputWritten", json::field("bytes", &T::bytes));
};
template <>
struct json::Describe<bridge_wire::WireResponse::Portals> {
  using T = bridge_wire::WireResponse::Portals;
  static constexpr auto record = json::record<T>("Portals", json::field("portals", &T::portals));
};
template <>
struct json::Describe<bridge_wire::WireResponse::Portal> {
  using T = bridge_wire::WireResponse::Portal;
  static constexpr auto record = json::record<T>("Portal", json::field("reply", &T::reply));
};
template <>
struct json::Describe<bridge_wire::WireResponse::PortalCreated> {
  using T = bridge_wire::WireResponse::PortalCreated;
  static constexpr auto record = json::record<T>("PortalCreated", json::field("portal", &T::portal));
};
template <>
struct json::Describe<bridge_wire::WireResponse::PortalClosed> {
  static constexpr auto record = json::record<bridge_wire::WireResponse::PortalClosed>("PortalClosed");
};
template <>
struct json::Describe<bridge_wire::WireResponse::PortalDevices> {
  using T = bridge_wire::WireResponse::PortalDevices;
  static constexpr auto record = json::record<T>("PortalDevices", json::field("text", &T::text));
};
template <>
struct json::Describe<bridge_wire::WireResponse::Recruited> {
  using T = bridge_wire::WireResponse::Recruited;
  static constexpr auto record = json::record<T>("Recruited", json::field("peer", &T::peer));
};
template <>
struct json::Describe<bridge_wire::WireResponse::Dismissed> {
  using T = bridge_wire::WireResponse::Dismissed;
  static constexpr auto record = json::record<T>("Dismissed", json::field("peer", &T::peer));
};
template <>
struct json::Describe<bridge_wire::WireResponse::Connected> {
  using T = bridge_wire::WireResponse::Connected;
  static constexpr auto record = json::record<T>("Connected", json::field("pair", &T::pair));
};
template <>
struct json::Describe<bridge_wire::WireResponse::AgentEventAccepted> {
  static constexpr auto record = json::record<bridge_wire::WireResponse::AgentEventAccepted>("AgentEventAccepted");
};
template <>
struct json::Describe<bridge_wire::WireResponse::UrlOpened> {
  static constexpr auto record = json::record<bridge_wire::WireResponse::UrlOpened>("UrlOpened");
};
template <>
struct json::Describe<bridge_wire::WireResponse::Synced> {
  using T = bridge_wire::WireResponse::Synced;
  static constexpr auto record = json::record<T>("Synced", json::field("lines", &T::lines));
};
template <>
struct json::Describe<bridge_wire::WireResponse::TaskTaken> {
  using T = bridge_wire::WireResponse::TaskTaken;
  static constexpr auto record = json::record<T>("TaskTaken", json::field("task_id", &T::task_id));
};
template <>
struct json::Describe<bridge_wire::WireResponse::Error> {
  using T = bridge_wire::WireResponse::Error;
  static constexpr auto record =
      json::record<T>("Error", json::field("code", &T::code), json::field("message", &T::message));
};

// Listed in catalogue order, so a kind's position here is its index tag.
template <>
struct json::Describe<bridge_wire::WireResponse::Variant> {
  using R = bridge_wire::WireResponse;
  static constexpr auto tagged =
      json::internally_tagged<R::Variant>(
          "WireResponse", "type", json::alt<R::Identified>("identified"), json::alt<R::Peers>("peers"),
          json::alt<R::Roster>("roster"), json::alt<R::TaskSent>("task_sent"), json::alt<R::NextTask>("next_task"),
          json::alt<R::ResultSubmitted>("result_submitted"), json::alt<R::TaskCancelled>("task_cancelled"),
          json::alt<R::TaskResult>("task_result"), json::alt<R::Tasks>("tasks"), json::alt<R::Notes>("notes"),
          json::alt<R::Note>("note"), json::alt<R::NoteAppended>("note_appended"),
          json::alt<R::NoteCreated>("note_created"), json::alt<R::Screen>("screen"),
          json::alt<R::TerminalInputWritten>("terminal_input_written"), json::alt<R::Portals>("portals"),
          json::alt<R::Portal>("portal"), json::alt<R::PortalCreated>("portal_created"),
          json::alt<R::PortalClosed>("portal_closed"), json::alt<R::PortalDevices>("portal_devices"),
          json::alt<R::Recruited>("recruited"), json::alt<R::Dismissed>("dismissed"),
          json::alt<R::Connected>("connected"), json::alt<R::AgentEventAccepted>("agent_event_accepted"),
          json::alt<R::UrlOpened>("url_opened"), json::alt<R::Synced>("synced"), json::alt<R::Error>("error"),
          json::alt<R::TaskTaken>("task_taken"))
          .with_array_form()
          .with_index_tags();
};
template <>
struct json::Describe<bridge_wire::WireResponse> {
  static constexpr auto transparent = &bridge_wire::WireResponse::value;
};
