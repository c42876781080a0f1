// Editing the words of a label or text block in place, as the field over
// the node asks it: starting it on a node (other kinds and locked nodes
// start nothing), the running edit, the field's text as it changes, and
// ending it with the words stored (the text to show for a refusal) or
// dropped.
//
// Abstract so the surface runs without a canvas view behind it (no test
// double: the words edit is tested through the canvas view). The real
// implementation is canvas::Notes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/node.h"

namespace korvale_desktop::canvas::surface {

// The running words edit of a label or text block, as the field over the
// node is made from it.
struct WordsShown {
  model::NodeId node;
  std::string text;     // what the field starts with
  unsigned rows = 3;    // the field's row limit
  std::string label;    // the field's accessible name
  uint64_t serial = 0;  // a new value: a new edit, and a new field
  friend bool operator==(const WordsShown&, const WordsShown&) = default;
};

class WordsPort {
 public:
  virtual ~WordsPort() = default;

  virtual void start_words(model::NodeId id) = 0;
  virtual std::optional<WordsShown> words_edit() = 0;
  virtual void edit_words(std::string text) = 0;
  virtual std::optional<std::string> finish_words() = 0;
  virtual void cancel_words() = 0;
};

}  // namespace korvale_desktop::canvas::surface
