// The sidebar's words for an offer in each state of its download and
// install, and what its button does next.
#include <gtest/gtest.h>

#include "korvale-desktop/cloud/updates/offer_notice.h"

namespace {

namespace updates = korvale_desktop::cloud::updates;
namespace fetch = korvale_desktop::cloud::updates::fetch;
using Action = korvale_desktop::cloud::updates::OfferAction;

TEST(UpdateOfferNotice, EachStateHasItsWordsAndNextStep) {
  // Both offers share this artifact, and nothing is downloaded. Its url comes back only as the
  // link of the rollback that cannot be installed.
  const updater::Artifact artifact{"linux", "x86_64", "https://dl.example/Korvale-1.9.0.AppImage", std::string(64, 'a'), 9};
  const korvale_desktop::cloud::updates::Offer update{korvale_desktop::cloud::updates::Offer::Kind::Update, "2.0.0", artifact};
  const korvale_desktop::cloud::updates::Offer rollback{korvale_desktop::cloud::updates::Offer::Kind::Rollback, "1.9.0", artifact};
  // A row may leave out the last fields of `want`. They then take the notice's defaults and are
  // still compared, so a plain row also checks that no link is given.
  struct Case {
    std::string name;
    korvale_desktop::cloud::updates::Offer offer;
    bool installable;
    korvale_desktop::cloud::updates::Fetch state;
    korvale_desktop::cloud::updates::OfferNotice want;
  };
  // Wanted back only for the update that cannot be installed; the rollback in the same place links
  // to its artifact.
  const std::string page = "https://korvale.dev/download";
  // The percentage is done over total: 512 of 1024 gives 50%, and a total of 0 must give 0% rather
  // than divide by zero. Installed without quit_needed still reads as installing, because the
  // relaunch is under way.
  const std::vector<Case> cases = {
      {"update, not installable", update, false, fetch::Idle{},
       {"Korvale 2.0.0 is available · Download", "Korvale 2.0.0 is available · Download", "Download", Action::Open, page}},
      {"rollback, not installable", rollback, false, fetch::Idle{},
       {"This version was withdrawn · Get 1.9.0", "This version was withdrawn · Get 1.9.0", "Download", Action::Open,
        artifact.url, true}},
      {"not fetched", update, true, fetch::Idle{},
       {"Korvale 2.0.0 is available · Install", "Korvale 2.0.0 is available · Install", "Get it", Action::GetIt}},
      {"rollback not fetched", rollback, true, fetch::Idle{},
       {"This version was withdrawn · Install 1.9.0", "This version was withdrawn · Install 1.9.0", "Get it",
        Action::GetIt, {}, true}},
      {"half downloaded", update, true, fetch::Downloading{"2.0.0", 512, 1024},
       {"Downloading Korvale 2.0.0 · 50%", "Downloading Korvale 2.0.0 · 50%", "Downloading", Action::Busy}},
      {"nothing known of the size", update, true, fetch::Downloading{"2.0.0", 0, 0},
       {"Downloading Korvale 2.0.0 · 0%", "Downloading Korvale 2.0.0 · 0%", "Downloading", Action::Busy}},
      {"ready", update, true, fetch::Ready{"2.0.0", "/x", "d"},
       {"Restart to update to 2.0.0", "Restart to update to 2.0.0", "Install", Action::Install}},
      {"ready for another version", update, true, fetch::Ready{"1.9.0", "/x", "d"},
       {"Korvale 2.0.0 is available · Install", "Korvale 2.0.0 is available · Install", "Get it", Action::GetIt}},
      {"failed", update, true, fetch::Failed{"2.0.0", "disk full"},
       {"The update failed: disk full. Try again", "The update failed: disk full. Try again", "Get it", Action::GetIt,
        {}, true, true}},
      {"failed for another version", update, true, fetch::Failed{"1.0.0", "x"},
       {"Korvale 2.0.0 is available · Install", "Korvale 2.0.0 is available · Install", "Get it", Action::GetIt, {},
        true}},
      {"installing", update, true, fetch::Installing{"2.0.0"},
       {"Installing Korvale 2.0.0…", "Installing Korvale 2.0.0…", "Installing", Action::Busy}},
      {"installed, relaunching", update, true, fetch::Installed{"2.0.0", false},
       {"Installing Korvale 2.0.0…", "Installing Korvale 2.0.0…", "Installing", Action::Busy}},
      {"installed, quit needed", update, true, fetch::Installed{"2.0.0", true},
       {"Korvale 2.0.0 is installed · Quit", "Korvale 2.0.0 is installed. Quit and open Korvale again to finish", "Quit",
        Action::Quit}},
  };
  for (const Case& c : cases) {
    // The checks below do not stop the loop, so a failure needs the row's name to be traced back.
    SCOPED_TRACE(c.name);
    const auto got = korvale_desktop::cloud::updates::offer_notice(c.offer, c.installable, c.state, page);
    EXPECT_EQ(got.text, c.want.text);
    // Differs from the text only in the quit-needed row, where the label spells out what to do
    // after quitting.
    EXPECT_EQ(got.label, c.want.label);
    EXPECT_EQ(got.button, c.want.button);
    EXPECT_EQ(got.action, c.want.action);
    EXPECT_EQ(got.link, c.want.link);
    EXPECT_EQ(got.warn, c.want.warn);
    EXPECT_EQ(got.whole, c.want.whole);
  }
}

}  // namespace
