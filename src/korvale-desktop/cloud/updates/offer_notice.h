#pragma once

#include <string>

#include "korvale-desktop/cloud/updates/state.h"

// What the sidebar says about an offer and what its one button does next,
// from the offer, whether this copy can replace itself and where the
// download and install stand. Made afresh on every render.
namespace korvale_desktop::cloud::updates {

enum class OfferAction { Open, GetIt, Install, Busy, Quit };

struct OfferNotice {
  std::string text;
  std::string label;  // accessible
  std::string button;
  OfferAction action = OfferAction::Busy;
  std::string link;  // Open: the page or file to open
  bool warn = false;  // the danger colour and the warning icon
  bool whole = false;  // the text wraps rather than being cut to one line
};

OfferNotice offer_notice(const Offer& offer, bool installable, const Fetch& state, const std::string& download_page);

}  // namespace korvale_desktop::cloud::updates
