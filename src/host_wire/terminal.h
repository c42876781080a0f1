/*
 * Defines the messages as plain value types and tells the json library how each is spelled on the
 * wire. A TerminalOperation goes to the host and a TerminalOperationResult comes back, each a
 * variant whose alternative holds just the data of its own case. What happens in a terminal
 * travels separately, as TerminalRecord items batched in TerminalRecords; epochs and sequence
 * numbers let a holder say in an attach where it left off. The lower half pairs the types with
 * json::Describe, except EnvVar, which has a hand-written Codec. Fields are listed there by hand,
 * so a member added to a struct reaches the wire only once its description names it too.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host_wire/bytes.h"
#include "platform/json/json.h"

// The terminal messages: what a desktop asks of a host's terminals, what
// the host answers, and the numbered records it streams back.
namespace host_wire::terminal {

// ---- records ----------------------------------------------------------------

namespace program {
// Carries no data. As the first alternative it is what a default-built TerminalProgram holds, so a
// create operation whose program is never set asks for the login shell.
struct LoginShell {
  friend bool operator==(const LoginShell&, const LoginShell&) = default;
};
// The arguments are separate strings, so one that contains spaces stays a single element and needs
// no quoting.
struct Command {
  std::string program;
  std::vector<std::string> arguments;
  friend bool operator==(const Command&, const Command&) = default;
};
}  // namespace program

// What a new terminal runs.
struct TerminalProgram : std::variant<program::LoginShell, program::Command> {
  using variant::variant;
};

namespace status {
// Has to stay the first alternative of TerminalStatus, whose running() tests for index 0. First
// place also makes it the state of a default-built status.
struct Running {
  friend bool operator==(const Running&, const Running&) = default;
};
// The exit code is a plain number here, while Failed can come without one.
struct Completed {
  uint32_t exit_code = 0;
  friend bool operator==(const Completed&, const Completed&) = default;
};
struct Failed {
  // Absent means that no exit code is given, which is not the same as a code of 0: the two compare
  // unequal.
  std::optional<uint32_t> exit_code;
  // Its program was found nowhere on the host (not installed, or its folder
  // not on the PATH of the host's login): the name it was asked to run.
  std::optional<std::string> missing_program;
  friend bool operator==(const Failed&, const Failed&) = default;
};
}  // namespace status

// Whether a terminal's program still runs, or how it ended.
struct TerminalStatus : std::variant<status::Running, status::Completed, status::Failed> {
  using variant::variant;
  // Goes by position, not by type. If the alternatives were reordered with Completed first, this
  // would still compile and would report a finished program as running.
  bool running() const { return index() == 0; }
};

// One entry in the answer to a list operation, see result::Terminals.
struct TerminalInfo {
  uint64_t terminal_id = 0;
  std::string peer_id;
  // Starts out as Running, so the entry of a finished terminal needs this set explicitly.
  TerminalStatus status;
  uint16_t columns = 0;
  uint16_t rows = 0;
  // Comes without an epoch, so it does not make a full TerminalCursor by itself; result::Attached
  // gives both together.
  uint64_t last_sequence = 0;
  // This and desktop are left out of the JSON when unset. Unset and an empty string are different
  // values and compare unequal.
  std::optional<std::string> agent;
  std::optional<std::string> desktop;
  friend bool operator==(const TerminalInfo&, const TerminalInfo&) = default;
};

// How far a holder has received a terminal's record stream.
struct TerminalCursor {
  // Takes part in the comparison, so epoch 1 with sequence 40 and epoch 2 with sequence 40 are
  // different positions although the number is the same.
  uint64_t epoch = 0;
  uint64_t sequence = 0;
  friend bool operator==(const TerminalCursor&, const TerminalCursor&) = default;
};

// One environment variable of a create operation, written as [name, value].
struct EnvVar {
  // Goes first in the array: ["LANG", "C"] gives the name LANG and the value C. Both elements are
  // strings, so a swapped pair would still be read without an error.
  std::string name;
  std::string value;
  friend bool operator==(const EnvVar&, const EnvVar&) = default;
};

// ---- operations ---------------------------------------------------------------

namespace op {
// Asks for a new terminal, so unlike the operations on a single existing one it carries no
// terminal_id; the id comes back in result::Created.
struct Create {
  std::string peer_id;
  TerminalProgram program;
  std::optional<std::string> cwd;
  // A vector rather than a map: the order is kept, and the same name can occur twice, since
  // neither this type nor its codec drops duplicates.
  std::vector<EnvVar> env;
  // Names only, without values. An empty list is left out of the JSON and a missing one reads as
  // empty, so the two mean the same.
  std::vector<std::string> env_remove;
  // Both dimensions start at 0, not at some usual size, so whoever builds the operation sets them.
  uint16_t columns = 0;
  uint16_t rows = 0;
  std::optional<std::string> agent;
  friend bool operator==(const Create&, const Create&) = default;
};
// The most bytes one input operation carries. Bytes travel as a JSON
// array of integers, at most four characters each ("255,"), so the largest
// input frame stays far inside the frame bound; longer input (a big paste)
// goes as several operations in order.
inline constexpr size_t kMaxInputChunk = 196608;

struct Input {
  uint64_t terminal_id = 0;
  // A full chunk of 196608 bytes takes at most 786432 characters. With the 65536 set aside for the
  // frame that makes 851968, which terminal.cpp checks against the frame bound at compile time;
  // raising the chunk size can therefore stop the build.
  Bytes bytes;
  uint64_t seq = 0;
  bool submit = false;
  friend bool operator==(const Input&, const Input&) = default;
};
// Gives the whole new size, not a change to it: going from 80 by 24 to 120 by 24 still names the
// 24 rows.
struct Resize {
  uint64_t terminal_id = 0;
  uint16_t columns = 0;
  uint16_t rows = 0;
  friend bool operator==(const Resize&, const Resize&) = default;
};
struct Attach {
  uint64_t terminal_id = 0;
  // An unset cursor differs from one at epoch 0 and sequence 0, so a holder with no position to
  // continue from can say so without inventing numbers.
  std::optional<TerminalCursor> from;
  friend bool operator==(const Attach&, const Attach&) = default;
};
// Counts as not changing the host in changes_host(), as do attach, status and list, so a read-only
// connection can still follow a terminal. The sequence is sent without an epoch, unlike the cursor
// of an attach.
struct Acknowledge {
  uint64_t terminal_id = 0;
  uint64_t sequence = 0;
  friend bool operator==(const Acknowledge&, const Acknowledge&) = default;
};
// The request; its answer is result::Status. The namespaces keep the two apart, so code that
// handles both has to write the qualified name.
struct Status {
  uint64_t terminal_id = 0;
  friend bool operator==(const Status&, const Status&) = default;
};
// Has no terminal_id because it concerns no single terminal.
struct List {
  friend bool operator==(const List&, const List&) = default;
};
struct Close {
  uint64_t terminal_id = 0;
  friend bool operator==(const Close&, const Close&) = default;
};
}  // namespace op

// Holds one operation at a time; default-built, that is an empty Create. A new alternative also
// needs a tag in the description below and a decision in changes_host(), which does not pick it up
// by itself.
struct TerminalOperation
    : std::variant<op::Create, op::Input, op::Resize, op::Attach, op::Acknowledge, op::Status, op::List, op::Close> {
  using variant::variant;
  // Create, input, resize and close change the host; a read-only
  // connection is refused them.
  bool changes_host() const;
};

// ---- results ------------------------------------------------------------------

namespace result {
// The id given here is what the later operations on this terminal carry, from input to close.
struct Created {
  uint64_t terminal_id = 0;
  friend bool operator==(const Created&, const Created&) = default;
};
struct Written {
  friend bool operator==(const Written&, const Written&) = default;
};
// A separate answer from Written. Both are empty and differ only in type and tag, so a sender that
// tests for Written alone would not recognise this one as an answer to its input.
struct AlreadyDelivered {
  friend bool operator==(const AlreadyDelivered&, const AlreadyDelivered&) = default;
};
// Does not repeat the size; that is found in event::Resized, which is an unrelated type with the
// same short name.
struct Resized {
  friend bool operator==(const Resized&, const Resized&) = default;
};
// Describes the stream being joined. With earliest_retained 120 and last_sequence 150, for
// example, a cursor at 130 in the same epoch lies within the kept records, while one at 100 lies
// before them.
struct Attached {
  uint64_t epoch = 0;
  uint64_t earliest_retained = 0;
  uint64_t last_sequence = 0;
  friend bool operator==(const Attached&, const Attached&) = default;
};
struct Acknowledged {
  friend bool operator==(const Acknowledged&, const Acknowledged&) = default;
};
struct Status {
  // Holds Running until it is set, like any default-built TerminalStatus.
  TerminalStatus status;
  // A program other than the terminal's first one (its shell) holds the
  // terminal's foreground: deleting the terminal would stop a job. Absent
  // when the host cannot tell.
  std::optional<bool> foreground_job;
  friend bool operator==(const Status&, const Status&) = default;
};
// An empty vector is an ordinary value: a list with no terminals in it.
struct Terminals {
  std::vector<TerminalInfo> terminals;
  friend bool operator==(const Terminals&, const Terminals&) = default;
};
struct Closed {
  friend bool operator==(const Closed&, const Closed&) = default;
};
}  // namespace result

// None of the alternatives stands for a failure, so a refused or failed operation cannot be
// expressed by this type. Nor does a result name the request it answers; a plain Written or Closed
// does not even say which terminal it concerns, so the asker has to pair the two itself.
struct TerminalOperationResult
    : std::variant<result::Created, result::Written, result::AlreadyDelivered, result::Resized, result::Attached,
                   result::Acknowledged, result::Status, result::Terminals, result::Closed> {
  using variant::variant;
};

// ---- records and events -------------------------------------------------------

// The most output bytes the host puts into one output event.
inline constexpr size_t kMaxOutputChunk = 65536;

namespace event {
// Raw bytes, not text. Output cut at a byte limit can end in the middle of a multi-byte UTF-8
// character, so a decoder has to carry its state over to the next event.
struct Output {
  Bytes bytes;
  friend bool operator==(const Output&, const Output&) = default;
};
struct Bell {
  friend bool operator==(const Bell&, const Bell&) = default;
};
// Takes effect at its place among the records: output before it belongs to the old size and output
// after it to the new one. Handling it ahead of earlier output would wrap those lines at the wrong
// width.
struct Resized {
  uint16_t columns = 0;
  uint16_t rows = 0;
  friend bool operator==(const Resized&, const Resized&) = default;
};
struct Exited {
  // A default-built event holds Running here, so whoever creates it has to put in Completed or
  // Failed.
  TerminalStatus status;
  friend bool operator==(const Exited&, const Exited&) = default;
};
struct Gap {
  // The first sequence number still kept. With 100 here, a holder that had received everything up
  // to 40 misses 41 to 99.
  uint64_t earliest_retained = 0;
  bool host_restarted = false;
  friend bool operator==(const Gap&, const Gap&) = default;
};
}  // namespace event

// An event does not know its own position in the stream; TerminalRecord adds the sequence number.
struct TerminalEvent : std::variant<event::Output, event::Bell, event::Resized, event::Exited, event::Gap> {
  using variant::variant;
};

// Holds neither the terminal's id nor the epoch. Both stand once in the surrounding
// TerminalRecords, so code that keeps a record on its own has to keep them beside it.
struct TerminalRecord {
  uint64_t sequence = 0;
  TerminalEvent event;
  friend bool operator==(const TerminalRecord&, const TerminalRecord&) = default;
};

// A terminal's size in character cells.
struct TerminalSize {
  uint16_t columns = 0;
  uint16_t rows = 0;
  friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

// A batch of records for one terminal. The epoch is given once for all items, so records from two
// epochs cannot share a message.
struct TerminalRecords {
  uint64_t terminal_id = 0;
  uint64_t epoch = 0;
  bool replay = false;
  std::vector<TerminalRecord> items;
  // The size the terminal had just before the first item, sent with the
  // first message of a replay: the kept output was written at that width,
  // so a fresh screen starts there and follows the resized items in turn.
  // Absent from live messages and from hosts that do not send it.
  std::optional<TerminalSize> start_size;
  friend bool operator==(const TerminalRecords&, const TerminalRecords&) = default;
};

}  // namespace host_wire::terminal

// ---- JSON descriptions ----------------------------------------------------------

template <>
struct json::Codec<host_wire::terminal::EnvVar> {
  static constexpr bool may_fail = false;
  // The text reported when the value is not an array at all. A wrong length is reported separately
  // by read(), for instance "invalid length 3, expected a tuple of size 2", so a change to the
  // wording here belongs there too.
  static std::string expecting() { return "a tuple of size 2"; }
  // An explicit specialization's members are ordinary functions, so the bodies of read and write
  // sit in terminal.cpp, without a template<> line; defining them here would need inline.
  static void read(Reader& r, NodeId id, host_wire::terminal::EnvVar& out);
  static void write(Writer& w, const host_wire::terminal::EnvVar& v);
};

// C++ wants an explicit specialization declared before the first use that would instantiate it.
// The descriptions below therefore go from the inside out, payloads before the variants and
// records that contain them; keep to that order when adding one.
template <>
struct json::Describe<host_wire::terminal::program::LoginShell> {
  static constexpr auto record = json::record<host_wire::terminal::program::LoginShell>("LoginShell");
};
template <>
struct json::Describe<host_wire::terminal::status::Running> {
  static constexpr auto record = json::record<host_wire::terminal::status::Running>("Running");
};
template <>
struct json::Describe<host_wire::terminal::op::List> {
  static constexpr auto record = json::record<host_wire::terminal::op::List>("List");
};
template <>
struct json::Describe<host_wire::terminal::result::Written> {
  static constexpr auto record = json::record<host_wire::terminal::result::Written>("Written");
};
template <>
struct json::Describe<host_wire::terminal::result::AlreadyDelivered> {
  static constexpr auto record = json::record<host_wire::terminal::result::AlreadyDelivered>("AlreadyDelivered");
};
// Uses the same string as the description of event::Resized further down. The specialization is
// chosen by C++ type, so the two do not collide.
template <>
struct json::Describe<host_wire::terminal::result::Resized> {
  static constexpr auto record = json::record<host_wire::terminal::result::Resized>("Resized");
};
template <>
struct json::Describe<host_wire::terminal::result::Acknowledged> {
  static constexpr auto record = json::record<host_wire::terminal::result::Acknowledged>("Acknowledged");
};
template <>
struct json::Describe<host_wire::terminal::result::Closed> {
  static constexpr auto record = json::record<host_wire::terminal::result::Closed>("Closed");
};
template <>
struct json::Describe<host_wire::terminal::event::Bell> {
  static constexpr auto record = json::record<host_wire::terminal::event::Bell>("Bell");
};

template <>
struct json::Describe<host_wire::terminal::program::Command> {
  using T = host_wire::terminal::program::Command;
  static constexpr auto record =
      json::record<T>("Command", json::field("program", &T::program), json::field("arguments", &T::arguments));
};

template <>
struct json::Describe<host_wire::terminal::TerminalProgram> {
  // The tag and the data sit side by side, as in {"kind": "command", "payload": {"program": "ls",
  // "arguments": ["-l"]}}.
  static constexpr auto tagged =
      json::adjacently_tagged<host_wire::terminal::TerminalProgram>(
          "TerminalProgram", "kind", "payload",
          json::alt<host_wire::terminal::program::LoginShell>("login_shell").as("LoginShell"),
          json::alt<host_wire::terminal::program::Command>("command").as("Command"))
          .with_array_form();
};

template <>
struct json::Describe<host_wire::terminal::status::Completed> {
  using T = host_wire::terminal::status::Completed;
  static constexpr auto record = json::record<T>("Completed", json::field("exit_code", &T::exit_code));
};

template <>
struct json::Describe<host_wire::terminal::status::Failed> {
  using T = host_wire::terminal::status::Failed;
  // Both members are optional but are flagged differently: only missing_program is omitted when
  // absent, while exit_code is merely allowed to be missing when read.
  static constexpr auto record =
      json::record<T>("Failed", json::field("exit_code", &T::exit_code, json::Default),
                      json::field("missing_program", &T::missing_program, json::OmitAbsent));
};

template <>
struct json::Describe<host_wire::terminal::TerminalStatus> {
  // The tag sits among the payload's own fields, with no separate payload object: {"state":
  // "completed", "exit_code": 3}. A field named "state" in one of the alternatives would therefore
  // clash with the tag.
  static constexpr auto tagged =
      json::internally_tagged<host_wire::terminal::TerminalStatus>(
          "TerminalStatus", "state", json::alt<host_wire::terminal::status::Running>("running"),
          json::alt<host_wire::terminal::status::Completed>("completed"),
          json::alt<host_wire::terminal::status::Failed>("failed"))
          .with_array_form();
};

template <>
struct json::Describe<host_wire::terminal::TerminalInfo> {
  using T = host_wire::terminal::TerminalInfo;
  // The status field is itself an object with a "state" tag, so a finished terminal contains
  // "status": {"state": "completed", "exit_code": 0}.
  static constexpr auto record =
      json::record<T>("TerminalInfo", json::field("terminal_id", &T::terminal_id), json::field("peer_id", &T::peer_id),
                      json::field("status", &T::status), json::field("columns", &T::columns),
                      json::field("rows", &T::rows), json::field("last_sequence", &T::last_sequence),
                      json::field("agent", &T::agent, json::OmitAbsent),
                      json::field("desktop", &T::desktop, json::OmitAbsent))
          .with_array_form();
};

template <>
struct json::Describe<host_wire::terminal::TerminalCursor> {
  using T = host_wire::terminal::TerminalCursor;
  static constexpr auto record =
      json::record<T>("TerminalCursor", json::field("epoch", &T::epoch), json::field("sequence", &T::sequence))
          .with_array_form();
};

template <>
struct json::Describe<host_wire::terminal::op::Create> {
  using T = host_wire::terminal::op::Create;
  // Each entry of env goes through the EnvVar codec, which gives nested arrays such as "env":
  // [["LANG", "C"]]. Unlike agent, cwd has no flag that omits it when unset.
  static constexpr auto record = json::record<T>(
      "Create", json::field("peer_id", &T::peer_id), json::field("program", &T::program), json::field("cwd", &T::cwd),
      json::field("env", &T::env), json::field("env_remove", &T::env_remove, json::Default | json::OmitEmpty),
      json::field("columns", &T::columns), json::field("rows", &T::rows),
      json::field("agent", &T::agent, json::OmitAbsent));
};

template <>
struct json::Describe<host_wire::terminal::op::Input> {
  using T = host_wire::terminal::op::Input;
  // The bytes are written as numbers, so typing "ls" and a carriage return gives "bytes": [108,
  // 115, 13].
  static constexpr auto record =
      json::record<T>("Input", json::field("terminal_id", &T::terminal_id), json::field("bytes", &T::bytes),
                      json::field("seq", &T::seq), json::field("submit", &T::submit));
};

template <>
struct json::Describe<host_wire::terminal::op::Resize> {
  using T = host_wire::terminal::op::Resize;
  static constexpr auto record = json::record<T>("Resize", json::field("terminal_id", &T::terminal_id),
                                                 json::field("columns", &T::columns), json::field("rows", &T::rows));
};

template <>
struct json::Describe<host_wire::terminal::op::Attach> {
  using T = host_wire::terminal::op::Attach;
  // Described without an omit flag, unlike the optional agent in Create.
  static constexpr auto record =
      json::record<T>("Attach", json::field("terminal_id", &T::terminal_id), json::field("from", &T::from));
};

template <>
struct json::Describe<host_wire::terminal::op::Acknowledge> {
  using T = host_wire::terminal::op::Acknowledge;
  static constexpr auto record = json::record<T>("Acknowledge", json::field("terminal_id", &T::terminal_id),
                                                 json::field("sequence", &T::sequence));
};

template <>
struct json::Describe<host_wire::terminal::op::Status> {
  using T = host_wire::terminal::op::Status;
  static constexpr auto record = json::record<T>("Status", json::field("terminal_id", &T::terminal_id));
};

template <>
struct json::Describe<host_wire::terminal::op::Close> {
  using T = host_wire::terminal::op::Close;
  static constexpr auto record = json::record<T>("Close", json::field("terminal_id", &T::terminal_id));
};

template <>
struct json::Describe<host_wire::terminal::TerminalOperation> {
  // A resize is written as {"operation": "resize", "payload": {"terminal_id": 7, "columns": 80,
  // "rows": 24}}. The lower-case tags are what both ends have to agree on: a C++ type can be
  // renamed freely, but a changed tag is no longer understood by a peer that uses the old one.
  static constexpr auto tagged = json::adjacently_tagged<host_wire::terminal::TerminalOperation>(
                                     "TerminalOperation", "operation", "payload",
                                     json::alt<host_wire::terminal::op::Create>("create").as("Create"),
                                     json::alt<host_wire::terminal::op::Input>("input").as("Input"),
                                     json::alt<host_wire::terminal::op::Resize>("resize").as("Resize"),
                                     json::alt<host_wire::terminal::op::Attach>("attach").as("Attach"),
                                     json::alt<host_wire::terminal::op::Acknowledge>("acknowledge").as("Acknowledge"),
                                     json::alt<host_wire::terminal::op::Status>("status").as("Status"),
                                     json::alt<host_wire::terminal::op::List>("list").as("List"),
                                     json::alt<host_wire::terminal::op::Close>("close").as("Close"))
                                     .with_array_form();
};

template <>
struct json::Describe<host_wire::terminal::result::Created> {
  using T = host_wire::terminal::result::Created;
  static constexpr auto record = json::record<T>("Created", json::field("terminal_id", &T::terminal_id));
};

template <>
struct json::Describe<host_wire::terminal::result::Attached> {
  using T = host_wire::terminal::result::Attached;
  static constexpr auto record = json::record<T>("Attached", json::field("epoch", &T::epoch),
                                                 json::field("earliest_retained", &T::earliest_retained),
                                                 json::field("last_sequence", &T::last_sequence));
};

template <>
struct json::Describe<host_wire::terminal::result::Status> {
  using T = host_wire::terminal::result::Status;
  // With OmitAbsent, a host that cannot tell leaves foreground_job out instead of sending false,
  // which would claim that no job is running.
  static constexpr auto record = json::record<T>("Status", json::field("status", &T::status),
                                                 json::field("foreground_job", &T::foreground_job, json::OmitAbsent));
};

template <>
struct json::Describe<host_wire::terminal::result::Terminals> {
  using T = host_wire::terminal::result::Terminals;
  static constexpr auto record = json::record<T>("Terminals", json::field("terminals", &T::terminals));
};

template <>
struct json::Describe<host_wire::terminal::TerminalOperationResult> {
  // Built like TerminalOperation, but with the tag under "result", for example {"result":
  // "created", "payload": {"terminal_id": 7}}. The tags are the past forms, so "resize" is
  // answered by "resized".
  static constexpr auto tagged =
      json::adjacently_tagged<host_wire::terminal::TerminalOperationResult>(
          "TerminalOperationResult", "result", "payload",
          json::alt<host_wire::terminal::result::Created>("created").as("Created"),
          json::alt<host_wire::terminal::result::Written>("written").as("Written"),
          json::alt<host_wire::terminal::result::AlreadyDelivered>("already_delivered").as("AlreadyDelivered"),
          json::alt<host_wire::terminal::result::Resized>("resized").as("Resized"),
          json::alt<host_wire::terminal::result::Attached>("attached").as("Attached"),
          json::alt<host_wire::terminal::result::Acknowledged>("acknowledged").as("Acknowledged"),
          json::alt<host_wire::terminal::result::Status>("status").as("Status"),
          json::alt<host_wire::terminal::result::Terminals>("terminals").as("Terminals"),
          json::alt<host_wire::terminal::result::Closed>("closed").as("Closed"))
          .with_array_form();
};

template <>
struct json::Describe<host_wire::terminal::event::Output> {
  using T = host_wire::terminal::event::Output;
  static constexpr auto record = json::record<T>("Output", json::field("bytes", &T::bytes));
};

template <>
struct json::Describe<host_wire::terminal::event::Resized> {
  using T = host_wire::terminal::event::Resized;
  static constexpr auto record =
      json::record<T>("Resized", json::field("columns", &T::columns), json::field("rows", &T::rows));
};

template <>
struct json::Describe<host_wire::terminal::event::Exited> {
  using T = host_wire::terminal::event::Exited;
  // The status keeps its own tag inside the event's payload: {"kind": "exited", "payload":
  // {"status": {"state": "completed", "exit_code": 0}}}.
  static constexpr auto record = json::record<T>("Exited", json::field("status", &T::status));
};

template <>
struct json::Describe<host_wire::terminal::event::Gap> {
  using T = host_wire::terminal::event::Gap;
  static constexpr auto record = json::record<T>("Gap", json::field("earliest_retained", &T::earliest_retained),
                                                 json::field("host_restarted", &T::host_restarted));
};

template <>
struct json::Describe<host_wire::terminal::TerminalEvent> {
  // Shares the key "kind" with TerminalProgram. The tag has meaning only within its own variant,
  // so a reader has to know from the surrounding field which of the two it is looking at.
  static constexpr auto tagged =
      json::adjacently_tagged<host_wire::terminal::TerminalEvent>(
          "TerminalEvent", "kind", "payload", json::alt<host_wire::terminal::event::Output>("output").as("Output"),
          json::alt<host_wire::terminal::event::Bell>("bell").as("Bell"),
          json::alt<host_wire::terminal::event::Resized>("resized").as("Resized"),
          json::alt<host_wire::terminal::event::Exited>("exited").as("Exited"),
          json::alt<host_wire::terminal::event::Gap>("gap").as("Gap"))
          .with_array_form();
};

template <>
struct json::Describe<host_wire::terminal::TerminalRecord> {
  using T = host_wire::terminal::TerminalRecord;
  // The event is nested under its own key, not merged with the number: {"sequence": 41, "event":
  // {"kind": "resized", "payload": {"columns": 120, "rows": 40}}}.
  static constexpr auto record =
      json::record<T>("TerminalRecord", json::field("sequence", &T::sequence), json::field("event", &T::event))
          .with_array_form();
};

template <>
struct json::Describe<host_wire::terminal::TerminalSize> {
  using T = host_wire::terminal::TerminalSize;
  // Described without an array form, unlike TerminalCursor and TerminalRecord.
  static constexpr auto record =
      json::record<T>("TerminalSize", json::field("columns", &T::columns), json::field("rows", &T::rows));
};

template <>
struct json::Describe<host_wire::terminal::TerminalRecords> {
  using T = host_wire::terminal::TerminalRecords;
  // Only start_size may be left out; terminal_id, epoch, replay and items have no flags. An unset
  // start_size disappears from the message and is not written as a size of 0 by 0.
  static constexpr auto record =
      json::record<T>("TerminalRecords", json::field("terminal_id", &T::terminal_id), json::field("epoch", &T::epoch),
                      json::field("replay", &T::replay), json::field("items", &T::items),
                      json::field("start_size", &T::start_size, json::OmitAbsent))
          .with_array_form();
};
