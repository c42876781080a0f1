#pragma once

#include <cstddef>
#include <string>

// What deleting the selection asks first (delete.cpp).
namespace korvale_desktop::canvas {

// What a deletion would lose: running terminals, and notes and project
// files with unsaved edits.
struct LostWork {
  size_t terminals = 0;
  size_t notes = 0;
  size_t files = 0;
};
// "Delete 1 running terminal?", "Delete 2 running terminals and 1 note with
// unsaved edits?".
std::string delete_question(const LostWork& lost);
// What accepting does to them.
std::string delete_detail(const LostWork& lost);

}  // namespace korvale_desktop::canvas
