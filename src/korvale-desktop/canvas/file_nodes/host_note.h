// Notes of a canvas kept on a host: the address of one note there, and the
// blocking calls that read and write it through the canvas's hub. Each
// call waits at most 20 s for the host; run them off the UI thread.
//
//   auto read = host_note::read(hub, note);           // Text, NoService or a failure
//   auto out = host_note::write(hub, note, text, rev);  // Written, Changed or Failed
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "files/project.h"
#include "host_wire/bridge.h"
#include "host_wire/files.h"
#include "korvale-desktop/machines/terminal_hub/host_calls_face.h"
#include "korvale-desktop/machines/terminal_hub/job_fwd.h"
#include "model/ids.h"
#include "platform/sys/channel.h"

namespace korvale_desktop::canvas::file_nodes {

// One note on the host: the layer the canvas view shows, the node's
// note_path when it has one, and the node.
struct HostNote {
  host_wire::bridge::LayerKey layer;
  std::optional<std::string> path;
  model::NodeId node;
  friend bool operator==(const HostNote&, const HostNote&) = default;
};

namespace host_note {

inline constexpr std::chrono::seconds kAnswerLimit{20};

inline constexpr std::string_view kUnexpected = "The host answered something unexpected.";
inline constexpr std::string_view kTooOld = "This host's Korvale is too old to keep this canvas's notes; update it.";
inline constexpr std::string_view kNoAnswer = "The host did not answer in time.";
inline constexpr std::string_view kNotConnected = "The host is not connected.";

// The host keeps no notes (its service lacks the note requests).
struct NoService {
  friend bool operator==(const NoService&, const NoService&) = default;
};
// A text, with "" as revision when the host has no file for the note.
using Read = std::variant<files::TextFile, NoService, std::string>;

namespace written {
struct Written {
  std::string revision;
  friend bool operator==(const Written&, const Written&) = default;
};
// The note's revision on the host was not the expected one; nothing written.
struct Changed {
  friend bool operator==(const Changed&, const Changed&) = default;
};
struct Failed {
  std::string text;
  friend bool operator==(const Failed&, const Failed&) = default;
};
}  // namespace written
using Written = std::variant<written::Written, written::Changed, written::Failed>;

using Answer = sys::OneShot<machines::terminal_hub::Outcome<std::optional<host_wire::files::Reply>>>;

host_wire::files::request::ReadNote read_request(const HostNote& note);
// `expected` none writes whatever the host holds; "" only where no note is.
host_wire::files::request::WriteNote write_request(const HostNote& note, std::string content,
                                                   std::optional<std::string> expected);

// What an answer to read_note means (waits for it until `limit`).
Read read_answer(Answer& answer, std::chrono::milliseconds limit = kAnswerLimit);
// What an answer to write_note means (waits for it until `limit`).
Written write_answer(Answer& answer, std::chrono::milliseconds limit = kAnswerLimit);

// Sends and waits.
Read read(const machines::terminal_hub::HostCalls& hub, const HostNote& note);
Written write(const machines::terminal_hub::HostCalls& hub, const HostNote& note, std::string content,
              std::optional<std::string> expected);

}  // namespace host_note
}  // namespace korvale_desktop::canvas::file_nodes
