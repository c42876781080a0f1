/*
 * Refuses at once without a screen, otherwise runs the opener and turns its failure into a
 * sentence for the reader. Both failure sentences are Io; only the wording separates an opener
 * that never started from one that ran and failed.
 */
#include "korvaled/bridges/host_port/browser.h"

#include <fmt/format.h>

namespace korvaled::bridges::browser {

std::expected<void, Error> open(const Opener& opener, const std::string& address) {
  if (!opener.has_screen) return std::unexpected(Error::unavailable(std::string(kNoScreen)));
  auto opened = opener.opener->open(address);
  if (opened) return {};
  const sys::OpenFailure& failure = opened.error();
  if (failure.kind == sys::OpenFailure::Kind::NotStarted) {
    return std::unexpected(
        Error::io(fmt::format("could not start the browser ({}); open the address yourself", failure.detail)));
  }
  return std::unexpected(
      Error::io(fmt::format("the browser did not open the address ({}); open it yourself", failure.text())));
}

}  // namespace korvaled::bridges::browser
