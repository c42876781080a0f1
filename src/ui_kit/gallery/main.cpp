// gui-gallery: opens a window with the design tokens and focusable control
// shells. --print-layout writes the shells' bounds as one JSON line once the
// first frame is on screen, for the window test.
#include <cstdio>
#include <cstring>
#include <string>

#include "gallery_view.h"
#include "platform/gui/sdl_platform.h"
#include "platform/gui/testing/element_dump.h"
#include "ui_kit/fonts.h"
#include "ui_kit/icon.h"
#include "ui_kit/primitives.h"

namespace {

void usage() { std::fprintf(stderr, "usage: gui-gallery [--light] [--theme FILE] [--print-layout]\n"); }

}  // namespace

int main(int argc, char** argv) {
  bool light = false, print_layout = false;
  std::string theme_path;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--light") {
      light = true;
    } else if (a == "--print-layout") {
      print_layout = true;
    } else if (a == "--theme" && i + 1 < argc) {
      theme_path = argv[++i];
    } else {
      usage();
      return 2;
    }
  }
  ui_tokens::Theme theme = theme_path.empty() ? ui_tokens::Theme{} : ui_tokens::Theme::load(theme_path);
  if (light) theme.mode = ui_tokens::ThemeMode::Light;
  if (theme.mode == ui_tokens::ThemeMode::System) theme.mode = ui_tokens::ThemeMode::Dark;
  ui_tokens::apply_at_startup(theme);

  auto platform = gui::SdlPlatform::create("korvale-gui-gallery");
  if (!platform) {
    std::fprintf(stderr, "gui-gallery: %s\n", platform.error().c_str());
    return 1;
  }
  gui::App app(**platform);
  ui_kit::register_fonts(app);
  ui_kit::icon::Assets::install(app);
  ui_kit::primitives::bind_keys(app, gallery::kKeyContext);

  gui::WindowOptions options;
  options.title = "Korvale gallery";
  options.size = {720, 360};
  gui::Window& window = app.open_window(
      options, [&](gui::Window&, gui::App& a) { return gui::AnyView(a.create<gallery::GalleryView>(theme)); });
  if (print_layout) {
    // After the first frame: the bounds the window test probes.
    app.tick();
    std::string line = "{";
    for (const char* id : {"primary", "secondary", "ghost", "danger"}) {
      auto n = gui::testing::find(window, std::string("#") + id);
      if (!n) continue;
      char buf[160];
      std::snprintf(buf, sizeof buf, "%s\"%s\":[%g,%g,%g,%g]", line.size() > 1 ? "," : "", id, n->bounds.left(),
                    n->bounds.top(), n->bounds.size.width, n->bounds.size.height);
      line += buf;
    }
    line += "}";
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }
  app.run();
  return 0;
}
