// Which render driver the desktop asks SDL for: its software renderer on a
// machine with no graphics device (where OpenGL would be Mesa's slow
// software one), the environment's choice when it made one.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "platform/gui/sdl_platform.h"

namespace gui {
namespace {

namespace fs = std::filesystem;

// A folder of the test's own standing for /dev, gone at the end.
struct Dev {
  fs::path path;
  Dev() {
    std::string name = (fs::temp_directory_path() / "renderer-choice-XXXXXX").string();
    path = ::mkdtemp(name.data());
  }
  ~Dev() { fs::remove_all(path); }
  void add(const fs::path& file) const {
    fs::create_directories((path / file).parent_path());
    std::ofstream(path / file) << "";
  }
};

TEST(RendererChoice, SoftwareWithoutAGraphicsDeviceUnlessTheEnvironmentChose) {
  EXPECT_EQ(renderer_to_choose(nullptr, false), std::optional<std::string_view>("software"));
  EXPECT_EQ(renderer_to_choose(nullptr, true), std::nullopt);
  EXPECT_EQ(renderer_to_choose("opengl", false), std::nullopt);
  EXPECT_EQ(renderer_to_choose("software", true), std::nullopt);
  EXPECT_EQ(renderer_to_choose("", false), std::optional<std::string_view>("software")) << "set empty: not chosen";
}

TEST(RendererChoice, AGraphicsDeviceIsACardARenderNodeOrNvidiasControlDevice) {
  const Dev none;
  EXPECT_FALSE(graphics_device_present(none.path));
  none.add("dri/by-path/x");
  EXPECT_FALSE(graphics_device_present(none.path));
  for (const char* name : {"dri/card0", "dri/renderD128", "nvidiactl"}) {
    const Dev one;
    one.add(name);
    EXPECT_TRUE(graphics_device_present(one.path)) << name;
  }
}

}  // namespace
}  // namespace gui
