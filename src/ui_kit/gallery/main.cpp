// gui-gallery: every kit widget on a dark and a light panel.
// --print-layout writes the bounds of the first buttons as one JSON line
// once the first frame is on screen, for the window test.
#include <cstdio>
#include <string>

#include "platform/gui/sdl_platform.h"
#include "platform/gui/testing/element_dump.h"
#include "ui_kit/fonts.h"
#include "ui_kit/gallery/gallery_view.h"
#include "ui_kit/icon.h"
#include "ui_kit/primitives.h"
#include "ui_kit/text_area_field.h"
#include "ui_kit/text_field.h"

namespace {

void usage() { std::fprintf(stderr, "usage: gui-gallery [--theme FILE] [--print-layout] [--size WxH]\n"); }

}  // namespace

// Returns 2 for bad arguments, 1 when the platform cannot start and 0 after the event loop ends.
int main(int argc, char** argv) {
  bool print_layout = false;
  std::string theme_path;
  gui::Size size{1280, 820};
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // --size is parsed inside its condition: sscanf must fill both numbers, so 800x600 passes
    // while 800 alone ends in the usage text. An option that lacks its value ends there too.
    if (a == "--print-layout") {
      print_layout = true;
    } else if (a == "--theme" && i + 1 < argc) {
      theme_path = argv[++i];
    } else if (a == "--size" && i + 1 < argc && std::sscanf(argv[++i], "%fx%f", &size.width, &size.height) == 2) {
    } else {
      usage();
      return 2;
    }
  }
  gui::SdlPlatform::name_app("korvale-gui-gallery");
  ui_tokens::Theme theme = theme_path.empty() ? ui_tokens::Theme{} : ui_tokens::Theme::load(theme_path);
  ui_tokens::apply_at_startup(theme);

  auto platform = gui::SdlPlatform::create();
  if (!platform) {
    std::fprintf(stderr, "gui-gallery: %s\n", platform.error().text().c_str());
    return 1;
  }
  // The platform is declared before the app, so it is destroyed after it.
  gui::App app(**platform);
  ui_kit::register_fonts(app);
  ui_kit::icon::Assets::install(app);
  // The context must be the one the gallery view sets on its root and sheets, or these bindings
  // would not match there.
  ui_kit::primitives::bind_keys(app, ui_kit::gallery::kKeyContext);
  ui_kit::text_field::bind_keys(app);
  ui_kit::text_area_field::bind_keys(app);

  gui::WindowOptions options;
  options.title = "Korvale gallery";
  options.size = size;
  auto view = app.create<ui_kit::gallery::GalleryView>(theme);
  gui::Window& window = app.open_window(options, [&](gui::Window&, gui::App&) { return gui::AnyView(view); });
  if (print_layout) {
    // After the first frame: the bounds the window test probes.
    app.tick();
    std::string line = "{";
    for (const char* id : {"dark-primary", "dark-secondary", "dark-ghost", "dark-danger"}) {
      auto n = gui::testing::find(window, std::string("#") + id);
      // A button that is not found is left out of the JSON instead of ending the run.
      if (!n) continue;
      char buf[160];
      // The line starts as "{", so a length above 1 means an entry is already there and a comma is
      // due.
      std::snprintf(buf, sizeof buf, "%s\"%s\":[%g,%g,%g,%g]", line.size() > 1 ? "," : "", id, n->bounds.left(),
                    n->bounds.top(), n->bounds.size.width, n->bounds.size.height);
      line += buf;
    }
    line += "}";
    std::printf("%s\n", line.c_str());
    // The event loop starts next. Piped output is usually held in a buffer, so without the flush a
    // waiting reader would see nothing until exit.
    std::fflush(stdout);
  }
  app.run();
  return 0;
}
