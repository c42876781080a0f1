// What the context menu of a note or project file needs of the canvas:
// whether a note holds edits not saved, whether the view took the host's
// copy of its canvas (its shared files are then no longer its own to
// delete), and the entries' actions: dropping a note's edits, opening a
// file in this computer's application, deleting a shared file after a
// question.
//
// Abstract so the menu runs in tests that record what was asked
// (testing::FileMenuRecorder). The real implementation is canvas::ViewPort.
#pragma once

#include "model/node.h"

namespace korvale_desktop::canvas::surface {

class FileMenuPort {
 public:
  virtual ~FileMenuPort() = default;

  virtual bool note_unsaved(model::NodeId node) = 0;
  virtual bool host_copy_adopted() = 0;
  // Editing stops unsaved and the note is read again from its file.
  virtual void discard_note_edits(model::NodeId node) = 0;
  virtual void open_in_app(model::NodeId node) = 0;
  // Asks first; accepting removes the file from the shared-files area,
  // then its card.
  virtual void delete_shared_file(model::NodeId node) = 0;
};

}  // namespace korvale_desktop::canvas::surface
