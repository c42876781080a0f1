// What the canvas surface needs of the prompt composer behind its overlay:
// opening it for agent terminals, what the overlay shows, the field's edits
// and completion keys, sending, closing with or without the draft, and the
// attachments. The surface owns the text field; the composer keeps the
// targets, offers and attachments and is told the text and caret.
//
// Abstract so the surface runs without a canvas view behind it. The real
// implementation is canvas::composer::ViewComposer.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/node.h"

namespace korvale_desktop::canvas::surface {

enum class ListKey {
  Previous,
  Next,
  Accept,
  Dismiss,
};

struct ComposerOffer {
  std::string name;
  std::string kind;  // "note", "agent" or "file"
  friend bool operator==(const ComposerOffer&, const ComposerOffer&) = default;
};

// What the overlay draws of the open composer.
struct ComposerShown {
  std::string names;  // the targets still on the canvas, joined with ", "
  std::vector<ComposerOffer> offers;  // empty: no list open
  std::size_t selected = 0;
  std::vector<std::string> attachments;
  bool can_attach = true;  // the project is on this computer
};

// A fresh composer: the text its field starts with and the target names.
struct ComposerOpening {
  std::string text;
  std::string names;
};

// Replace the field's text from `start` up to the caret with `text`.
struct FieldEdit {
  std::size_t start = 0;
  std::string text;
  friend bool operator==(const FieldEdit&, const FieldEdit&) = default;
};

// What the field does after a completion key: an edit to make, then
// nothing more, a send of its text or closing with the draft kept.
struct ListOutcome {
  enum class Then {
    Redraw,
    Send,
    Close,
  };
  Then then = Then::Redraw;
  std::optional<FieldEdit> edit;
};

class ComposerPort {
 public:
  virtual ~ComposerPort() = default;

  // Opens (or replaces) the composer for the agent terminals among the ids;
  // the notice to show when there is none.
  virtual std::expected<ComposerOpening, std::string> open(const std::vector<model::NodeId>& ids) = 0;
  // None while no composer is open.
  virtual std::optional<ComposerShown> shown() = 0;
  // The field's text or caret changed; gives whether a list is open (the
  // field's completion keys are then the composer's).
  virtual bool edited(std::string_view text, std::size_t caret) = 0;
  virtual ListOutcome list_key(ListKey key, std::string_view text, std::size_t caret) = 0;
  // Accepts an offer of the open list; the edit that inserts it, if any.
  virtual std::optional<FieldEdit> take_mention(std::size_t index, std::string_view text, std::size_t caret) = 0;
  // Sends the prompt; the notice it gives, if any. The composer has closed
  // when shown() is empty afterwards.
  virtual std::optional<std::string> send(std::string_view text) = 0;
  // Closes, storing the text and attachments as every target's draft
  // (keep) or clearing the drafts.
  virtual void close(bool keep, std::string_view text) = 0;
  virtual void remove_attachment(std::size_t index) = 0;
  // Paths the attach dialog returned.
  virtual void attach(const std::vector<std::filesystem::path>& paths) = 0;
};

}  // namespace korvale_desktop::canvas::surface
