// Arrangements' nodes for the library's and sync's tests: a note "Plan"
// and a pair of it and, 360 to its right, a box "Box".
#pragma once

#include <string>

#include "model/arrangement.h"

namespace desktop_e2e {

inline model::StoredNode plan_note() {
  model::StoredNode note;
  note.id = model::NodeId{1};
  note.kind = model::NodeKind::MarkdownNote;
  note.title = "Plan";
  note.width = 300;
  note.height = 216;
  return note;
}

inline model::arrangement::Arrangement review_pair() {
  model::arrangement::Arrangement a;
  a.name = "Review pair";
  const model::StoredNode note = plan_note();
  model::StoredNode box = note;
  box.id = model::NodeId{2};
  box.kind = model::NodeKind::Rectangle;
  box.title = "Box";
  box.x = 360;
  a.nodes = {{note, std::string("# Plan\n")}, {box, std::nullopt}};
  return a;
}

}  // namespace desktop_e2e
