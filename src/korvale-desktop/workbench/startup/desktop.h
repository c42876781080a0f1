#pragma once

#include <string>
#include <vector>

// The entry of korvale-desktop: which run this is, the data folder, the
// single-instance lock, the services started before any window, then the
// UI until the user quits.
//
//   int main(int argc, char** argv) {
//     return korvale_desktop::workbench::startup::main({argv, argv + argc});
//   }
//
// Exit statuses: 0 for a normal end, --version, a copy that handed over to
// the running one and every hand-off run; 1 for no usable data folder, a
// running copy that does not answer, and no window; 2 for an unknown
// argument.
namespace korvale_desktop::workbench::startup {

int main(const std::vector<std::string>& args);

}  // namespace korvale_desktop::workbench::startup
