// The composer's attach button: the system's file picker asked for files,
// several at once, and what it gives handed to the composer; nothing when
// the picker was cancelled or the composer closed meanwhile.
#include <gtest/gtest.h>

#include "app_core/testing/test_util.h"
#include "korvale-desktop/canvas/surface/composer/composer_port.h"
#include "korvale-desktop/testing/surface_rig.h"

namespace korvale_desktop::canvas::surface {
namespace {

using app_core::fixture::canvas;
using app_core::fixture::id;
using app_core::fixture::terminal;
namespace fs = std::filesystem;

// A composer that is open once asked and keeps the picks it is given.
class PickingComposer final : public ComposerPort {
 public:
  // Takes any selection and never refuses, so the composer opens whatever the ids are, with an
  // empty field.
  std::expected<ComposerOpening, std::string> open(const std::vector<model::NodeId>&) override {
    open_ = true;
    return ComposerOpening{"", "A"};
  }
  // Leaves the offers empty and can_attach at its default of true, so the card has no list but
  // does have the attach button the test clicks.
  std::optional<ComposerShown> shown() override {
    if (!open_) return std::nullopt;
    return ComposerShown{.names = "A", .attachments = {}};
  }
  bool edited(std::string_view, std::size_t) override { return false; }
  ListOutcome list_key(ListKey, std::string_view, std::size_t) override { return {}; }
  std::optional<FieldEdit> take_mention(std::size_t, std::string_view, std::size_t) override { return std::nullopt; }
  std::optional<std::string> send(std::string_view) override { return std::nullopt; }
  void close(bool, std::string_view) override { open_ = false; }
  void remove_attachment(std::size_t) override {}
  // Adds one entry per call, even for an empty list, so the size of picks counts calls and not
  // paths.
  void attach(const std::vector<fs::path>& paths) override { picks.push_back(paths); }

  std::vector<std::vector<fs::path>> picks;

 private:
  bool open_ = false;
};

// The composer's initialiser runs before the constructor body, which hands it to the surface.
// Members go in reverse order, the window first and the app last.
struct Rig {
  Rig() {
    auto doc = canvas({terminal(1, "A", 96, 96, 480, 432)});
    doc.nodes[0].agent_preset = model::node::preset::ClaudeCode{};
    doc.nodes[0].draft = false;
    port = std::make_shared<testing::ModelPort>(std::move(doc));
    ui_kit::icon::Assets::install(t.app());
    bind_keys(t.app());
    surface = t.app().create<CanvasSurface>(testing::with_fakes(port, composer));
    w.emplace(t.open_window({1440, 900}, [this](gui::Window&, gui::App&) { return gui::AnyView(surface); }));
  }
  void open() {
    w->click({300, 110});  // the title bar: selected, not entered
    w->key("ctrl-enter");
    // A failed ASSERT returns from open() alone, so the test wraps the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_TRUE(w->find("#composer-attach"));
  }
  gui::testing::TestApp t;
  std::shared_ptr<testing::ModelPort> port;
  std::shared_ptr<PickingComposer> composer = std::make_shared<PickingComposer>();
  gui::Handle<CanvasSurface> surface;
  std::optional<gui::testing::TestWindow> w;
};

TEST(ComposerAttach, TheButtonAsksThePickerForFilesAndHandsThePicksToTheComposer) {
  Rig rig;
  ASSERT_NO_FATAL_FAILURE(rig.open());
  auto& platform = rig.t.platform();
  // The answer is queued before the click, so it is there when the picker is asked.
  platform.path_answers.push_back(std::vector<fs::path>{"/p/docs/a.md", "/etc/hosts"});
  rig.w->click("#composer-attach");
  // The picks reach the composer through a task posted to the foreground, so the queue has to run
  // before they can be checked.
  rig.t.run_until_parked();
  ASSERT_EQ(platform.prompts.size(), 1u);
  EXPECT_TRUE(platform.prompts[0].files);
  EXPECT_FALSE(platform.prompts[0].directories);
  EXPECT_TRUE(platform.prompts[0].multiple);
  EXPECT_EQ(platform.prompts[0].prompt, "Attach");
  // One call carrying both paths, not one call per path.
  EXPECT_EQ(rig.composer->picks, (std::vector<std::vector<fs::path>>{{"/p/docs/a.md", "/etc/hosts"}}));

  // Cancelled: nothing.
  platform.path_answers.push_back(std::nullopt);
  rig.w->click("#composer-attach");
  rig.t.run_until_parked();
  // Still the one entry from the first click: a cancelled picker must not call attach at all,
  // since even an empty list would make this 2.
  EXPECT_EQ(rig.composer->picks.size(), 1u);
}

}  // namespace
}  // namespace korvale_desktop::canvas::surface
