// Signing in to the stand-in cloud service from the real desktop's sidebar
// by the e-mailed code, as a person does: the account entry clicked, the
// address typed, the code the stand-in "mailed" typed after it.
#pragma once

#include <filesystem>
#include <string>
#include <thread>

#include "desktop_canvas.h"

namespace desktop_e2e {

// The account entry: the top of the sidebar foot (account, settings, help,
// add project, remote project and attach, 28 high and 2 apart, the add
// button 4 lower, the foot's 8 of padding) above the status bar.
inline void click_account_entry(e2e::XDriver& x, ::Window window) {
  const e2e::Shot s = x.shot(window);
  const auto [wx, wy] = x.origin(window);
  const int bottom = s.height - static_cast<int>(wb::kStatusBarHeight);
  x.click(wx + 100, wy + bottom - 8 - (28 + 2) * 2 - 4 - (28 + 2) * 3 - 14);
}

// The address and then its code into the account panel; the code is the
// one the stand-in wrote to "<cloud dir>/mail/<address>".
inline void sign_in_by_code(e2e::XDriver& x, ::Window window, const fs::path& cloud_dir, const std::string& email) {
  click_account_entry(x, window);
  std::this_thread::sleep_for(500ms);
  x.type(email + "\n");
  const fs::path mail = cloud_dir / "mail" / email;
  ASSERT_TRUE(test_support::wait_until([&] { return fs::exists(mail); }, 60s)) << "no code was sent to " << email;
  std::this_thread::sleep_for(500ms);
  x.type(test_support::read_text(mail) + "\n");
}

}  // namespace desktop_e2e
