// An arrangement of two nodes for the library's tests: a note "Plan" and,
// 360 to its right, a box "Box".
#pragma once

#include <string>

#include "model/arrangement.h"

namespace desktop_e2e {

inline model::arrangement::Arrangement review_pair() {
  model::arrangement::Arrangement a;
  a.name = "Review pair";
  model::StoredNode note;
  note.id = model::NodeId{1};
  note.kind = model::NodeKind::MarkdownNote;
  note.title = "Plan";
  note.width = 300;
  note.height = 216;
  model::StoredNode box = note;
  box.id = model::NodeId{2};
  box.kind = model::NodeKind::Rectangle;
  box.title = "Box";
  box.x = 360;
  a.nodes = {{note, std::string("# Plan\n")}, {box, std::nullopt}};
  return a;
}

}  // namespace desktop_e2e
