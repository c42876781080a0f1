// The prompt composer of one canvas view: opened for agent terminals, it
// offers "@" mentions of notes, terminals and project files, composes the
// body, pastes it into every running target and submits it there, and keeps
// what was not sent as each target's prompt draft in the canvas document.
// It is the canvas surface's composer port; the surface owns the text field
// and tells it the text and caret.
//
//   auto composer = std::make_shared<composer::ViewComposer>(view);
//   surface = create<CanvasSurface>(document_port, terminal_port, composer);
//
// UI thread only, except the one background listing of the project files.
#pragma once

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/composer/body.h"
#include "korvale-desktop/canvas/composer/mention.h"
#include "korvale-desktop/canvas/surface/composer/composer_port.h"

namespace korvale_desktop::canvas::composer {

inline constexpr std::size_t kFileLimit = 20000;
inline constexpr std::string_view kNoAgents = "Select one or more agents to prompt";
inline constexpr std::string_view kNoneRunning = "None of them is running; start them first";

// The open composer's state; the prompt text is the field's.
struct Composer {
  std::vector<model::NodeId> targets;
  std::vector<std::string> attachments;
  std::vector<std::string> files;  // offered as mentions once listed
  std::optional<Mention> mention;
  // The "@" whose list Escape closed: not offered again until the caret
  // leaves every mention.
  std::optional<std::size_t> dismissed;
};

// A terminal node with an agent preset other than a plain shell.
bool agent_terminal(const model::StoredNode& node);

class ViewComposer final : public surface::ComposerPort {
 public:
  // Without `note_text`, a note's text is its file's when note_path names
  // one by its full path.
  explicit ViewComposer(std::shared_ptr<CanvasView> view, NoteText note_text = {});
  ~ViewComposer() override;

  std::expected<surface::ComposerOpening, std::string> open(const std::vector<model::NodeId>& ids) override;
  std::optional<surface::ComposerShown> shown() override;
  bool edited(std::string_view text, std::size_t caret) override;
  surface::ListOutcome list_key(surface::ListKey key, std::string_view text,
                                       std::size_t caret) override;
  std::optional<surface::FieldEdit> take_mention(std::size_t index, std::string_view text,
                                                        std::size_t caret) override;
  std::optional<std::string> send(std::string_view text) override;
  void close(bool keep, std::string_view text) override;
  void remove_attachment(std::size_t index) override;
  void attach(const std::vector<std::filesystem::path>& paths) override;

  const std::optional<Composer>& state() const { return composer_; }
  // Waits for the project listing in flight, if any, and takes it.
  void wait_for_files();

 private:
  // The listing's result once it is there, for the open composer.
  void take_files(bool wait);
  // One set-prompt-draft command per target, through the view's road.
  void store_drafts(const std::vector<model::NodeId>& ids, std::string_view text,
                    const std::vector<std::string>& attachments);

  std::shared_ptr<CanvasView> view_;
  NoteText note_text_;
  std::optional<Composer> composer_;
  std::future<std::vector<std::string>> listing_;
};

}  // namespace korvale_desktop::canvas::composer
