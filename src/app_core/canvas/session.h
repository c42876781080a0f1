#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "app_core/canvas/core.h"
#include "app_core/canvas/intents.h"
#include "store/writer.h"

// One open canvas: its Core, the file its document lives in and the
// desktop's one document writer. The only road by which a canvas document
// changes: after every command that changed it, the whole document is
// encoded (pretty JSON and one line feed) and handed to the writer thread,
// which keeps the newest bytes per file and writes them on its own; the UI
// thread never touches the disk.
//
//   app_core::session::WorkspaceSession session(document, path, writer);
//   auto [result, events] = session.dispatch(command::SetDraft{id, false});
//
// UI thread only. A read-only session (a document written by a newer build,
// or one that must no longer be written) applies commands in memory, counts
// them in `revision` and returns their events, but never calls the writer.
namespace app_core::session {

struct Dispatched {
  Outcome result;
  std::vector<CoreEvent> events;  // in the order queued
};

class WorkspaceSession final : public intents::Canvas {
 public:
  WorkspaceSession(model::WorkspaceDocument document, std::filesystem::path path,
                   std::shared_ptr<const store::DocumentWriter> writer, bool read_only = false)
      : core(std::move(document)), path(std::move(path)), writer(std::move(writer)), read_only(read_only) {}

  Core core;
  std::filesystem::path path;
  std::shared_ptr<const store::DocumentWriter> writer;  // may be empty: nothing is written
  uint64_t revision = 0;                                // commands that changed the document; only grows
  bool read_only = false;

  Dispatched dispatch(AppCommand command);
  // Encodes the document and hands it to the writer.
  void schedule_save();

  // The canvas interface: dispatch, events dropped.
  Outcome run(AppCommand command) override;
};

}  // namespace app_core::session

namespace app_core {
using session::WorkspaceSession;
}  // namespace app_core
