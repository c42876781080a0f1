// The offers as one opening of the sync sheet has drawn them, in the order
// they came. No row leaves while the sheet is open: an offer that goes, or
// whose words change, keeps its row where it stood, marked replaced and
// without a button, as one taken or dismissed here keeps its row marked so;
// what takes its place, and any offer that comes while the sheet is open,
// is drawn after every row, marked new. A row that offers nothing any more
// says only what its version was, never figures that no longer hold, and
// its mark says what became of it: worked out again below, replaced by
// another version below (the newer one, or the one the service sent since
// though sealed earlier), or no longer offered. A row's buttons act only once it
// has stood unchanged for kOfferSettle, and a row drawn otherwise (ended,
// or given a note) may move those after it, which wait again. So a press
// meant for one offer never lands on another.
//
//   rows.update(worker.offers(), now);
//   for (const auto& row : rows.rows()) draw(rows.text(row), rows.armed(row, now));
//   if (!rows.note(offer.kept.name, why, now)) message = why;   // said beside the offer now shown
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvale-desktop/cloud/sync/offer.h"
#include "platform/gui/clock.h"

namespace korvale_desktop::cloud::sync {

// How long an offer that came or changed while the sheet was open stands,
// its words unchanged, before its buttons act.
inline constexpr std::chrono::milliseconds kOfferSettle{1000};

class OfferRows {
 public:
  enum class Mark {
    None,       // stood there as the sheet opened
    New,        // came while the sheet was open
    Replaced,   // its offer went, or its words changed, while in view
    Taken,      // taken here
    Dismissed,  // dismissed here
  };
  struct Row {
    // The row's element: "sync-offer-{id}" while it stands for its offer;
    // "sync-replaced-{id}", "sync-taken-{id}" or "sync-dismissed-{id}"
    // (then "-2", "-3", …) once it does no more.
    std::string element;
    std::string id;  // its offer's
    std::string document;
    std::string line;  // its words as drawn
    std::string what;  // what its version is, without what taking it changes
    // Of the version it offers: refused (the service's), and the stamp
    // sealed in it, when it carries one.
    bool refused = false;
    std::optional<std::uint64_t> sealed_ms;
    gui::TimePoint since;
    Mark mark = Mark::None;
    // The offer it stands for, as it is now; none once it does no more.
    std::optional<Offer> offer;
    // Why a press took nothing, said beside it.
    std::optional<std::string> note;
    // text() as the last update left it.
    std::string drawn;
  };

  // A new opening: what stands at once comes with the sheet, ready.
  void clear();
  // Brings the rows up to the offers as they stand at `now`.
  void update(const std::vector<Offer>& offers, gui::TimePoint now);
  const std::vector<Row>& rows() const { return rows_; }
  // The words a row is drawn with: its mark, then its line, or for a row
  // that offers nothing any more what its version was.
  std::string text(const Row& row) const;

  // Whether the row's buttons act: it stands for its offer and has stood
  // as drawn long enough to read.
  bool armed(const Row& row, gui::TimePoint now) const;
  // The row that stands for exactly this offer in these words.
  const Row* shown(const Offer& offer) const;
  // The row shown for the document last: the one a refused press is told
  // beside.
  const Row* newest(std::string_view document) const;
  // Why a press on the offer `id` of `document`, which no row stands for
  // in the words pressed, takes nothing: its words changed (the row shown
  // now has its id), another offer of the document took its place, or it
  // is gone.
  TakeError::Kind refusal(std::string_view id, std::string_view document) const;
  // How long until the next row's buttons act; none when none waits.
  std::optional<gui::Duration> next_armed(gui::TimePoint now) const;

  // Says `why` beside the newest row of `document`, in place of any other
  // note; false when no offer of it is shown.
  bool note(std::string_view document, std::string why, gui::TimePoint now);
  // Every note goes: a new press says its own.
  void clear_notes(gui::TimePoint now);
  // The offer was taken or dismissed here (`how`): its row stays, so marked.
  void close(const std::string& offer_id, Mark how, gui::TimePoint now);

 private:
  // The row `k` stands for its offer no more.
  void end(std::size_t k, Mark how, gui::TimePoint now);
  // The row `k` is drawn otherwise: those after it may have moved.
  void moved_after(std::size_t k, gui::TimePoint now);

  std::vector<Row> rows_;
  bool drawn_ = false;  // since the last clear()
};

}  // namespace korvale_desktop::cloud::sync
