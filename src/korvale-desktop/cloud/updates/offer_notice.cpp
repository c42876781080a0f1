/*
 * Turns an offer and the fetch state into the sidebar's sentence, button and next action. words
 * tries the cases in order: a copy that cannot replace itself, then a fetch of the offered
 * version, then the plain offer. offer_notice adds the warning colour on top. Nothing is stored,
 * so the same input gives the same notice.
 */
#include "korvale-desktop/cloud/updates/offer_notice.h"

#include <fmt/format.h>

namespace korvale_desktop::cloud::updates {
namespace {

OfferNotice words(const Offer& offer, bool installable, const Fetch& state, const std::string& download_page) {
  const bool rollback = offer.kind == Offer::Kind::Rollback;
  if (!installable) {
    std::string text = rollback ? fmt::format("This version was withdrawn · Get {}", offer.version)
                                : fmt::format("Korvale {} is available · Download", offer.version);
    // A withdrawn version links straight to the replacement's file, while an ordinary update links
    // to the download page.
    return {text, text, "Download", OfferAction::Open, rollback ? offer.artifact.url : download_page};
  }
  auto same = [](std::string text, std::string button, OfferAction action) {
    return OfferNotice{text, text, std::move(button), action};
  };
  // A state about another version counts as nothing fetched.
  if (version_of(state) == offer.version) {
    if (const auto* d = std::get_if<fetch::Downloading>(&state)) {
      // 50 of 200 bytes shows 25%, and a total of 0 is divided as 1.
      const std::uint64_t percent = d->done * 100 / (d->total == 0 ? 1 : d->total);
      return same(fmt::format("Downloading Korvale {} · {}%", offer.version, percent), "Downloading", OfferAction::Busy);
    }
    if (std::holds_alternative<fetch::Ready>(state)) {
      return same(fmt::format("Restart to update to {}", offer.version), "Install", OfferAction::Install);
    }
    if (const auto* f = std::get_if<fetch::Failed>(&state)) {
      // Said whole: the reason is what the person can act on.
      const std::string text = fmt::format("The update failed: {}. Try again", f->message);
      return {text, text, "Get it", OfferAction::GetIt, {}, false, true};
    }
    // Tested before the general Installed case below, which would otherwise swallow it and show a
    // busy button with no way to quit.
    if (const auto* i = std::get_if<fetch::Installed>(&state); i && i->quit_needed) {
      return {fmt::format("Korvale {} is installed · Quit", offer.version),
              fmt::format("Korvale {} is installed. Quit and open Korvale again to finish", offer.version), "Quit",
              OfferAction::Quit};
    }
    // Installed without a needed quit still reads as installing, and the button stays busy.
    if (std::holds_alternative<fetch::Installing>(state) || std::holds_alternative<fetch::Installed>(state)) {
      return same(fmt::format("Installing Korvale {}…", offer.version), "Installing", OfferAction::Busy);
    }
  }
  // Reached when nothing was fetched or the fetch was of another version: a failed 1.2.0 under an
  // offer of 1.3.0 gives "Korvale 1.3.0 is available · Install".
  return same(rollback ? fmt::format("This version was withdrawn · Install {}", offer.version)
                       : fmt::format("Korvale {} is available · Install", offer.version),
              "Get it", OfferAction::GetIt);
}

}  // namespace

OfferNotice offer_notice(const Offer& offer, bool installable, const Fetch& state, const std::string& download_page) {
  OfferNotice notice = words(offer, installable, state, download_page);
  // A failure of any version still shows in the colour.
  notice.warn = offer.kind == Offer::Kind::Rollback || std::holds_alternative<fetch::Failed>(state);
  return notice;
}

}  // namespace korvale_desktop::cloud::updates
