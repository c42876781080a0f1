#include "korvale-desktop/workbench/faces/registry_document.h"

#include "korvale-desktop/workbench/census/window_census.h"

namespace korvale_desktop::workbench {

void RegistryDocument::save() {
  census_.follow(root_, file_.document);
  // A newer build's sidebar is shown and edited in memory only: the window
  // says so where the edit was made, each time.
  if (file_.read_only == model::registry::ReadOnly::Newer) notice_ = file_.notice();
  if (!writer_) return;
  file_.save(*writer_);  // writes nothing while read-only
}

}  // namespace korvale_desktop::workbench
