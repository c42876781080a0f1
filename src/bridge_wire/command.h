#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "bridge_wire/canvas.h"
#include "bridge_wire/contract.h"
#include "bridge_wire/portal_op.h"
#include "platform/json/json.h"

// What an agent asks of its canvas layer's bridge: one command per request,
// an object tagged by "type" with the kind's fields beside it.
//
// The reader and writer take any length and any text; the bridge applies
// the limits of rules.h when it carries a command out.
namespace bridge_wire {

// The kinds in catalogue order; the order is the wire's (a kind's number
// is its position, and reader messages list the tags in this order).
enum class CommandKind : uint8_t {
  Identify,
  Peers,
  Roster,
  SendTask,
  NextTask,
  SubmitResult,
  CancelTask,
  WaitResult,
  Tasks,
  Notes,
  NoteRead,
  NoteWrite,
  NoteEdit,
  NoteAppend,
  NoteCreate,
  Screen,
  TerminalInput,
  Portals,
  Portal,
  PortalCreate,
  PortalClose,
  PortalDevices,
  Recruit,
  Dismiss,
  Connect,
  AgentEvent,
  OpenUrl,
  Sync,
  TaskTaken,
};

struct WireCommand {
  // which bridge endpoint this is; answered without authentication
  struct Identify {
    friend bool operator==(const Identify&, const Identify&) = default;
  };
  // the agents connected to the caller
  struct Peers {
    friend bool operator==(const Peers&, const Peers&) = default;
  };
  // the caller's own summary and the agents, notes and portals connected to it
  struct Roster {
    friend bool operator==(const Roster&, const Roster&) = default;
  };
  // give a task to a connected agent
  struct SendTask {
    std::string recipient;
    std::string prompt;
    std::optional<std::string> idempotency_key;  // written as null when absent
    std::optional<TaskContract> contract;
    std::optional<std::string> rework_of;
    std::optional<std::string> replaces;
    friend bool operator==(const SendTask&, const SendTask&) = default;
  };
  // hand the caller its next task, waiting up to the time-out; `confirms`:
  // the caller says task_taken once it has written the task out, and the
  // task goes to the recipient's next ask if it does not
  struct NextTask {
    uint64_t timeout_ms = 0;  // a duration; 0 answers at once
    bool confirms = false;    // left out when false; older bridges skip it
    friend bool operator==(const NextTask&, const NextTask&) = default;
  };
  // the recipient reports a task's outcome
  struct SubmitResult {
    std::string task_id;
    std::string content;
    bool failed = false;
    friend bool operator==(const SubmitResult&, const SubmitResult&) = default;
  };
  // the sender stops a task and every task handed on from it
  struct CancelTask {
    std::string task_id;
    std::optional<std::string> reason;
    friend bool operator==(const CancelTask&, const CancelTask&) = default;
  };
  // the sender waits for a task's result up to the time-out
  struct WaitResult {
    std::string task_id;
    uint64_t timeout_ms = 0;  // a duration; 0 answers at once
    friend bool operator==(const WaitResult&, const WaitResult&) = default;
  };
  // the tasks the caller sent or received
  struct Tasks {
    friend bool operator==(const Tasks&, const Tasks&) = default;
  };
  // the notes connected to the caller
  struct Notes {
    friend bool operator==(const Notes&, const Notes&) = default;
  };
  // read a note with its revision
  struct NoteRead {
    std::string note_id;
    friend bool operator==(const NoteRead&, const NoteRead&) = default;
  };
  // replace a note's whole content
  struct NoteWrite {
    std::string note_id;
    std::string content;
    friend bool operator==(const NoteWrite&, const NoteWrite&) = default;
  };
  // replace the one occurrence of `old` by `new`
  struct NoteEdit {
    std::string note_id;
    std::string old_text;  // "old" on the wire
    std::string new_text;  // "new" on the wire
    friend bool operator==(const NoteEdit&, const NoteEdit&) = default;
  };
  // add text to the end of a note
  struct NoteAppend {
    std::string note_id;
    std::string content;
    friend bool operator==(const NoteAppend&, const NoteAppend&) = default;
  };
  // create a note on the canvas
  struct NoteCreate {
    NoteCreateSpec spec;
    friend bool operator==(const NoteCreate&, const NoteCreate&) = default;
  };
  // the current screen text of a connected agent
  struct Screen {
    std::string peer_id;
    friend bool operator==(const Screen&, const Screen&) = default;
  };
  // type raw bytes into a connected agent's terminal
  struct TerminalInput {
    std::string peer_id;
    std::vector<uint8_t> input;  // the bytes to type, written as numbers
    friend bool operator==(const TerminalInput&, const TerminalInput&) = default;
  };
  // the portals connected to the caller
  struct Portals {
    friend bool operator==(const Portals&, const Portals&) = default;
  };
  // run one operation on a connected browser portal
  struct Portal {
    std::string portal_id;
    portal::PortalOp op;
    friend bool operator==(const Portal&, const Portal&) = default;
  };
  // open a new browser portal on the canvas
  struct PortalCreate {
    PortalCreateSpec spec;
    friend bool operator==(const PortalCreate&, const PortalCreate&) = default;
  };
  // close a portal's page (it opens again on next use)
  struct PortalClose {
    std::string portal_id;
    friend bool operator==(const PortalClose&, const PortalClose&) = default;
  };
  // the connected device portals
  struct PortalDevices {
    friend bool operator==(const PortalDevices&, const PortalDevices&) = default;
  };
  // add an agent to the canvas
  struct Recruit {
    RecruitSpec spec;
    friend bool operator==(const Recruit&, const Recruit&) = default;
  };
  // remove an agent from the canvas
  struct Dismiss {
    std::string peer_id;
    friend bool operator==(const Dismiss&, const Dismiss&) = default;
  };
  // wire two things together on the canvas
  struct Connect {
    ConnectSpec spec;
    friend bool operator==(const Connect&, const Connect&) = default;
  };
  // pass an agent's hook or notify payload (JSON text) to the host
  struct AgentEvent {
    std::string kind;
    std::string payload;
    friend bool operator==(const AgentEvent&, const AgentEvent&) = default;
  };
  // show a web address in the user's browser
  struct OpenUrl {
    std::string url;
    friend bool operator==(const OpenUrl&, const OpenUrl&) = default;
  };
  // sync git across the canvas's machines now; no machine: all of them
  struct Sync {
    std::optional<std::string> machine;
    friend bool operator==(const Sync&, const Sync&) = default;
  };
  // the task a confirming next_task just handed out was written out; sent
  // on the same connection, right after that answer
  struct TaskTaken {
    std::string task_id;
    friend bool operator==(const TaskTaken&, const TaskTaken&) = default;
  };

  using Variant =
      std::variant<Identify, Peers, Roster, SendTask, NextTask, SubmitResult, CancelTask, WaitResult, Tasks, Notes,
                   NoteRead, NoteWrite, NoteEdit, NoteAppend, NoteCreate, Screen, TerminalInput, Portals, Portal,
                   PortalCreate, PortalClose, PortalDevices, Recruit, Dismiss, Connect, AgentEvent, OpenUrl, Sync,
                   TaskTaken>;
  Variant value;

  WireCommand() = default;
  template <typename K>
  requires(!std::is_same_v<std::decay_t<K>, WireCommand> && std::is_constructible_v<Variant, K&&>) WireCommand(K&& kind)
      : value(std::forward<K>(kind)) {}

  CommandKind kind() const { return static_cast<CommandKind>(value.index()); }
  // The kind's tag ("identify" ... "sync").
  std::string_view name() const;

  template <typename K>
  const K* get_if() const {
    return std::get_if<K>(&value);
  }

  friend bool operator==(const WireCommand&, const WireCommand&) = default;
};

// The tag of a kind.
std::string_view command_name(CommandKind kind);

}  // namespace bridge_wire

template <>
struct json::Describe<bridge_wire::WireCommand::Identify> {
  static constexpr auto record = json::record<bridge_wire::WireCommand::Identify>("Identify");
};
template <>
struct json::Describe<bridge_wire::WireCommand::Peers> {
  static constexpr auto record = json::record<bridge_wire::WireCommand::Peers>("Peers");
};
template <>
struct json::Describe<bridge_wire::WireCommand::Roster> {
  static constexpr auto record = json::record<bridge_wire::WireCommand::Roster>("Roster");
};
template <>
struct json::Describe<bridge_wire::WireCommand::SendTask> {
  using T = bridge_wire::WireCommand::SendTask;
  static constexpr auto record = json::record<T>(
      "SendTask", json::field("recipient", &T::recipient), json::field("prompt", &T::prompt),
      json::field("idempotency_key", &T::idempotency_key), json::field("contract", &T::contract, json::OmitAbsent),
      json::field("rework_of", &T::rework_of, json::OmitAbsent),
      json::field("replaces", &T::replaces, json::OmitAbsent));
};
template <>
struct json::Describe<bridge_wire::WireCommand::NextTask> {
  using T = bridge_wire::WireCommand::NextTask;
  static constexpr auto record =
      json::record<T>("NextTask", json::field("timeout_ms", &T::timeout_ms),
                      json::field("confirms", &T::confirms, json::Default | json::OmitDefault));
};
template <>
struct json::Describe<bridge_wire::WireCommand::SubmitResult> {
  using T = bridge_wire::WireCommand::SubmitResult;
  static constexpr auto record =
      json::record<T>("SubmitResult", json::field("task_id", &T::task_id), json::field("content", &T::content),
                      json::field("failed", &T::failed));
};
template <>
struct json::Describe<bridge_wire::WireCommand::CancelTask> {
  using T = bridge_wire::WireCommand::CancelTask;
  static constexpr auto record = json::record<T>("CancelTask", json::field("task_id", &T::task_id),
                                                 json::field("reason", &T::reason, json::OmitAbsent));
};
template <>
struct json::Describe<bridge_wire::WireCommand::WaitResult> {
  using T = bridge_wire::WireCommand::WaitResult;
  static constexpr auto record =
      json::record<T>("WaitResult", json::field("task_id", &T::task_id), json::field("timeout_ms", &T::timeout_ms));
};
template <>
struct json::Describe<bridge_wire::WireCommand::Tasks> {
  static constexpr auto record = json::record<bridge_wire::WireCommand::Tasks>("Tasks");
};
template <>
struct json::Describe<bridge_wire::WireCommand::Notes> {
  static constexpr auto record = json::record<bridge_wire::WireCommand::Notes>("Notes");
};
template <>
struct json::Describe<bridge_wire::WireCommand::NoteRead> {
  using T = bridge_wire::WireCommand::NoteRead;
  static constexpr auto record = json::record<T>("NoteRead", json::field("note_id", &T::note_id));
};
template <>
struct json::Describe<bridge_wire::WireCommand::NoteWrite> {
  using T = bridge_wire::WireCommand::NoteWrite;
  static constexpr auto record =
      json::record<T>("NoteWrite", json::field("note_id", &T::note_id), json::field("content", &T::content));
};
template <>
struct json::Describe<bridge_wire::WireCommand::NoteEdit> {
  using T = bridge_wire::WireCommand::NoteEdit;
  static constexpr auto record = json::record<T>("NoteEdit", json::field("note_id", &T::note_id),
                                                 json::field("old", &T::old_text), json::field("new", &T::new_text));
};
template <>
struct json::Describe<bridge_wire::WireCommand::NoteAppend> {
  using T = bridge_wire::WireCommand::NoteAppend;
  static constexpr auto record =
      json::record<T>("NoteAppend", json::field("note_id", &T::note_id), json::field("content", &T::content));
};
template <>
struct json::Describe<bridge_wire::WireCommand::NoteCreate> {
  using T = bridge_wire::WireCommand::NoteCreate;
  static constexpr auto record = json::record<T>("NoteCreate", json::field("spec", &T::spec));
};
template <>
struct json::Describe<bridge_wire::WireCommand::Screen> {
  using T = bridge_wire::WireCommand::Screen;
  static constexpr auto record = json::record<T>("Screen", json::field("peer_id", &T::peer_id));
};
template <>
struct json::Describe<bridge_wire::WireCommand::TerminalInput> {
  using T = bridge_wire::WireCommand::TerminalInput;
  static constexpr auto record =
      json::record<T>("TerminalInput", json::field("peer_id", &T::peer_id), json::field("input", &T::input));
};
template <>
struct json::Describe<bridge_wire::WireCommand::Portals> {
  static constexpr auto record = json::record<bridge_wire::WireCommand::Portals>("Portals");
};
template <>
struct json::Describe<bridge_wire::WireCommand::Portal> {
  using T = bridge_wire::WireCommand::Portal;
  static constexpr auto record =
      json::record<T>("Portal", json::field("portal_id", &T::portal_id), json::field("op", &T::op));
};
template <>
struct json::Describe<bridge_wire::WireCommand::PortalCreate> {
  using T = bridge_wire::WireCommand::PortalCreate;
  static constexpr auto record = json::record<T>("PortalCreate", json::field("spec", &T::spec));
};
template <>
struct json::Describe<bridge_wire::WireCommand::PortalClose> {
  using T = bridge_wire::WireCommand::PortalClose;
  static constexpr auto record = json::record<T>("PortalClose", json::field("portal_id", &T::portal_id));
};
template <>
struct json::Describe<bridge_wire::WireCommand::PortalDevices> {
  static constexpr auto record = json::record<bridge_wire::WireCommand::PortalDevices>("PortalDevices");
};
template <>
struct json::Describe<bridge_wire::WireCommand::Recruit> {
  using T = bridge_wire::WireCommand::Recruit;
  static constexpr auto record = json::record<T>("Recruit", json::field("spec", &T::spec));
};
template <>
struct json::Describe<bridge_wire::WireCommand::Dismiss> {
  using T = bridge_wire::WireCommand::Dismiss;
  static constexpr auto record = json::record<T>("Dismiss", json::field("peer_id", &T::peer_id));
};
template <>
struct json::Describe<bridge_wire::WireCommand::Connect> {
  using T = bridge_wire::WireCommand::Connect;
  static constexpr auto record = json::record<T>("Connect", json::field("spec", &T::spec));
};
template <>
struct json::Describe<bridge_wire::WireCommand::AgentEvent> {
  using T = bridge_wire::WireCommand::AgentEvent;
  static constexpr auto record =
      json::record<T>("AgentEvent", json::field("kind", &T::kind), json::field("payload", &T::payload));
};
template <>
struct json::Describe<bridge_wire::WireCommand::OpenUrl> {
  using T = bridge_wire::WireCommand::OpenUrl;
  static constexpr auto record = json::record<T>("OpenUrl", json::field("url", &T::url));
};
template <>
struct json::Describe<bridge_wire::WireCommand::Sync> {
  using T = bridge_wire::WireCommand::Sync;
  static constexpr auto record = json::record<T>("Sync", json::field("machine", &T::machine, json::OmitAbsent));
};
template <>
struct json::Describe<bridge_wire::WireCommand::TaskTaken> {
  using T = bridge_wire::WireCommand::TaskTaken;
  static constexpr auto record = json::record<T>("TaskTaken", json::field("task_id", &T::task_id));
};

// Listed in catalogue order, so a kind's position here is its index tag.
template <>
struct json::Describe<bridge_wire::WireCommand::Variant> {
  using C = bridge_wire::WireCommand;
  static constexpr auto tagged =
      json::internally_tagged<C::Variant>(
          "WireCommand", "type", json::alt<C::Identify>("identify"), json::alt<C::Peers>("peers"),
          json::alt<C::Roster>("roster"), json::alt<C::SendTask>("send_task"), json::alt<C::NextTask>("next_task"),
          json::alt<C::SubmitResult>("submit_result"), json::alt<C::CancelTask>("cancel_task"),
          json::alt<C::WaitResult>("wait_result"), json::alt<C::Tasks>("tasks"), json::alt<C::Notes>("notes"),
          json::alt<C::NoteRead>("note_read"), json::alt<C::NoteWrite>("note_write"),
          json::alt<C::NoteEdit>("note_edit"), json::alt<C::NoteAppend>("note_append"),
          json::alt<C::NoteCreate>("note_create"), json::alt<C::Screen>("screen"),
          json::alt<C::TerminalInput>("terminal_input"), json::alt<C::Portals>("portals"),
          json::alt<C::Portal>("portal"), json::alt<C::PortalCreate>("portal_create"),
          json::alt<C::PortalClose>("portal_close"), json::alt<C::PortalDevices>("portal_devices"),
          json::alt<C::Recruit>("recruit"), json::alt<C::Dismiss>("dismiss"), json::alt<C::Connect>("connect"),
          json::alt<C::AgentEvent>("agent_event"), json::alt<C::OpenUrl>("open_url"), json::alt<C::Sync>("sync"),
          json::alt<C::TaskTaken>("task_taken"))
          .with_array_form()
          .with_index_tags();
};
template <>
struct json::Describe<bridge_wire::WireCommand> {
  static constexpr auto transparent = &bridge_wire::WireCommand::value;
};
