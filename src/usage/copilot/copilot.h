#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "usage/sample/pulled.h"
#include "usage/sample/record.h"

// Copilot CLI session events read one line at a time into usage records.
//
//   usage::copilot::CopilotParser parser;                       // one per Copilot home
//   auto file = usage::copilot::SessionFile::at(events_path);   // one per events file
//   for (auto line : lines) for (auto& r : parser.line(file, line)) ...
//
// A session is a folder named by its id, holding the events file and a
// "workspace.yaml" with the working folder. Calls come from usage records
// (kind Call), side calls the agent makes beside the conversation (kind
// Side) and compactions (kind Compaction, plus a Compaction record);
// usage checkpoints are the agent's own running account (a VendorTotal).
// One set of call ids per home counts each call once, whichever of those
// events names it and whichever file it is in.
//
// Lines are tested for the five event types by plain text search before any
// parsing, so the many other events cost only that search.
//
// Threads: both types belong to the one scanner that owns them.
namespace usage::copilot {

// What is known of one events file.
struct SessionFile {
  std::optional<std::string> session;  // the folder's name
  std::optional<std::string> project;  // "cwd:" of the folder's "workspace.yaml"
  std::optional<std::string> version;  // a words::version word, from the last "session.start"

  // Reads "workspace.yaml" from disk; never fails.
  static SessionFile at(const std::filesystem::path& events_file);

  friend bool operator==(const SessionFile&, const SessionFile&) = default;
};

// How long a call's cache writes live.
enum class CacheLife : uint8_t {
  Short,
  Long,
  Unknown
};

// The lifetime class of cache writes for a model and a cache time-to-live in
// seconds: each model family names its two lifetimes by its own numbers.
CacheLife lifetime(std::optional<std::string_view> model, std::optional<uint64_t> ttl_s);

// Adds the digest of a call id to `seen`; true when it was new.
bool once(std::unordered_set<uint64_t>& seen, std::string_view call_id);

class CopilotParser {
 public:
  // Digests of every call id taken: usage ids, side-call ids, compaction
  // event ids. It only grows.
  std::unordered_set<uint64_t> seen;

  // One line of the events file (without its line end): none, one or two
  // records. May add to `seen` and replace the file's version. Never fails.
  std::vector<Record> line(SessionFile& file, std::string_view text);
  // The same, the records appended to `out`.
  void line(SessionFile& file, std::string_view text, std::vector<Record>& out);

  // A "model.model_call_success" line.
  std::optional<Record> side_call(std::string_view text, const SessionFile& file);

  // The "data" value of a "session.usage_checkpoint" event.
  static std::optional<Record> checkpoint(const SessionFile& file, pulled::Value data,
                                          int64_t at_ms);

  friend bool operator==(const CopilotParser&, const CopilotParser&) = default;
};

}  // namespace usage::copilot
