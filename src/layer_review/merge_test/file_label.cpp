/*
 * Lowercases a label's ASCII letters, keeps its digits and joins the pieces between other
 * characters with single dashes.
 */
#include "layer_review/merge_test/merge_test.h"

namespace layer_review::merge_test {

std::string file_label(std::string_view label) {
  std::string out;
  bool gap = false;
  for (unsigned char c : label) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
    if (!kept) {
      gap = true;
      continue;
    }
    // The dash waits for the next kept character, so none leads, trails or doubles.
    if (gap && !out.empty()) out += '-';
    gap = false;
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
  }
  return out;
}

}  // namespace layer_review::merge_test
