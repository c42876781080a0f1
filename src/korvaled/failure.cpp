/*
 * Builds the printed text of a Failure; causes "a" and "b" end it with the lines "    0: a" and "
 * 1: b".
 */
#include "korvaled/failure.h"

namespace korvaled {

std::string Failure::render() const {
  std::string out = "Error: " + message + "\n";
  if (causes.empty()) return out;
  out += "\nCaused by:\n";
  if (causes.size() == 1) {
    out += "    " + causes.front() + "\n";
    return out;
  }
  for (size_t i = 0; i < causes.size(); ++i) out += "    " + std::to_string(i) + ": " + causes[i] + "\n";
  return out;
}

}  // namespace korvaled
