#pragma once

#include <memory>
#include <optional>
#include <string>

#include "model/registry_file.h"
#include "store/paths.h"
#include "store/writer.h"

// The sidebar's registry as the window's parts meet it: the document they
// read and edit, whether it may be saved, and its save. The window owns
// what it is made of and outlives it.
//
//   registry.document().virtual_workspaces.push_back(...);
//   registry.save();
namespace korvale_desktop::workbench {

class WindowCensus;  // census/window_census.h

class RegistryDocument {
 public:
  RegistryDocument(const store::StateRoot& root, model::registry::RegistryFile& file,
                   const std::shared_ptr<const store::DocumentWriter>& writer, WindowCensus& census,
                   std::optional<std::string>& notice)
      : root_(root), file_(file), writer_(writer), census_(census), notice_(notice) {}

  model::registry::WorkspaceGroupDocument& document() { return file_.document; }
  const model::registry::WorkspaceGroupDocument& document() const { return file_.document; }
  bool read_only() const { return file_.read_only != model::registry::ReadOnly::No; }
  // Hands the census a fresh view of the canvases and hosts and has it
  // write its file on a thread of its own, then (unless read-only)
  // schedules the registry on the document writer.
  void save();

 private:
  const store::StateRoot& root_;
  model::registry::RegistryFile& file_;
  const std::shared_ptr<const store::DocumentWriter>& writer_;
  WindowCensus& census_;
  // The window's notice, which says each time that an edit is not saved.
  std::optional<std::string>& notice_;
};

}  // namespace korvale_desktop::workbench
