// Signing in to the stand-in cloud service from the real desktop's sidebar
// by the e-mailed code, as a person does: the account entry clicked, the
// address typed, the code the stand-in "mailed" typed after it.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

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

// The rows of a shot that hold a clearly coloured pixel: where the
// keyboard's ring stands (and the few coloured marks that never move).
inline std::vector<int> coloured_rows(const e2e::Shot& s) {
  std::vector<int> rows;
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      if (e2e::coloured(s.at(x, y))) {
        rows.push_back(y);
        break;
      }
    }
  }
  return rows;
}

// The address and then its code into the account panel; the code is the
// one the stand-in wrote to "<cloud dir>/mail/<address>". `settled` is the
// fixture's: the window once the desktop has taken every input sent and
// drawn what follows. The panel gives its field the keyboard when it draws
// it, and shows the code's field only once the service has answered: keys
// sent before either would land elsewhere.
inline void sign_in_by_code(e2e::XDriver& x, ::Window window, const fs::path& cloud_dir, const std::string& email,
                            const std::function<e2e::Shot()>& settled) {
  click_account_entry(x, window);
  (void)settled();
  x.type(email);
  const e2e::Shot typed = settled();
  x.key(XK_Return);
  const fs::path mail = cloud_dir / "mail" / email;
  ASSERT_TRUE(test_support::wait_until([&] { return fs::exists(mail); }, 60s)) << "no code was sent to " << email;
  // The panel stands centred. While the service is asked it holds one line
  // more ("Working…"), so its field and the field's ring stand higher; the
  // code's step has as many lines as the address's, its field where the
  // address's was, and other words.
  const std::vector<int> ring = coloured_rows(typed);
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        const e2e::Shot now = settled();
        return now.px != typed.px && coloured_rows(now) == ring;
      },
      60s))
      << "the account panel did not ask for the code";
  x.type(test_support::read_text(mail) + "\n");
}

}  // namespace desktop_e2e
