#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/json/json.h"

// Notes as the bridge wire carries them. Note ids are "note-<node id>";
// revisions are limits::note_revision of the whole text.
namespace bridge_wire {

struct ConnectedNoteSummary {
  std::string id;
  std::string title;
  bool writable = true;             // false when the note is locked against agents
  std::optional<std::string> host;  // the machine the note lives on; left out when absent
  friend bool operator==(const ConnectedNoteSummary&, const ConnectedNoteSummary&) = default;
};

struct NoteDocument {
  std::string id;
  std::string title;
  std::string content;  // empty for a note never stored
  std::string revision;
  friend bool operator==(const NoteDocument&, const NoteDocument&) = default;
};

// A note after a write, edit or append: its whole text's revision and size.
struct NoteAppendResult {
  std::string id;
  std::string revision;
  uint64_t bytes = 0;
  friend bool operator==(const NoteAppendResult&, const NoteAppendResult&) = default;
};

}  // namespace bridge_wire

template <>
struct json::Describe<bridge_wire::ConnectedNoteSummary> {
  using T = bridge_wire::ConnectedNoteSummary;
  static constexpr auto record =
      json::record<T>("ConnectedNoteSummary", json::field("id", &T::id), json::field("title", &T::title),
                      json::field("writable", &T::writable), json::field("host", &T::host, json::OmitAbsent))
          .with_array_form();
};

template <>
struct json::Describe<bridge_wire::NoteDocument> {
  using T = bridge_wire::NoteDocument;
  static constexpr auto record =
      json::record<T>("NoteDocument", json::field("id", &T::id), json::field("title", &T::title),
                      json::field("content", &T::content), json::field("revision", &T::revision))
          .with_array_form();
};

template <>
struct json::Describe<bridge_wire::NoteAppendResult> {
  using T = bridge_wire::NoteAppendResult;
  static constexpr auto record = json::record<T>("NoteAppendResult", json::field("id", &T::id),
                                                 json::field("revision", &T::revision), json::field("bytes", &T::bytes))
                                     .with_array_form();
};
