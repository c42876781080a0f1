/*
 * Holds the drawn rows in one vector that only grows between two calls of clear(), so a row's
 * index, which is also its place on the sheet, stays fixed. update() pairs live rows with the
 * current offers by id and wording, ends those left without a partner where they stand, and
 * appends unpaired offers at the back. Time is passed in and stored per row as `since`; whatever
 * may shift a row restarts that wait, and armed() and next_armed() read it. Lookups skip rows
 * whose offer is reset, while text() still describes them.
 */
#include "korvale-desktop/cloud/sync/sheet/offer_rows.h"

#include <algorithm>

#include <fmt/format.h>

#include "korvale-desktop/cloud/sync/offer_text.h"

namespace korvale_desktop::cloud::sync {

void OfferRows::clear() {
  rows_.clear();
  drawn_ = false;
}

// Row `k` itself keeps its wait, since only what lies below it can shift. The max keeps a wait
// from being shortened by an earlier `now`.
void OfferRows::moved_after(std::size_t k, gui::TimePoint now) {
  for (std::size_t after = k + 1; after < rows_.size(); ++after) {
    if (rows_[after].offer) rows_[after].since = std::max(rows_[after].since, now);
  }
}

void OfferRows::end(std::size_t k, Mark how, gui::TimePoint now) {
  Row& row = rows_[k];
  const std::string_view word = how == Mark::Taken ? "taken" : how == Mark::Dismissed ? "dismissed" : "replaced";
  const std::string base = fmt::format("sync-{}-{}", word, row.id);
  const auto used = [&](const std::string& name) {
    return std::ranges::any_of(rows_, [&](const Row& r) { return r.element == name; });
  };
  // Ended rows stay, so one id can end several times: a second replaced row of id "a" becomes
  // "sync-replaced-a-2". Element names remain unique among the rows.
  std::string element = base;
  for (int n = 2; used(element); ++n) element = fmt::format("{}-{}", base, n);
  row.element = std::move(element);
  row.offer.reset();
  row.mark = how;
  row.note.reset();
  moved_after(k, now);
}

void OfferRows::update(const std::vector<Offer>& offers, gui::TimePoint now) {
  std::vector<bool> matched(offers.size(), false);
  for (std::size_t k = 0; k < rows_.size(); ++k) {
    Row& row = rows_[k];
    if (!row.offer) continue;
    const auto it = std::ranges::find_if(offers, [&](const Offer& o) { return o.id == row.id; });
    // With no match this equals offers.size(), so `matched[at]` may be read only after the check
    // against end().
    const auto at = static_cast<std::size_t>(it - offers.begin());
    // The same offer in the same words is what the person read, whatever
    // else of it was worked out again.
    if (it != offers.end() && !matched[at] && offer_line(*it) == row.line) {
      matched[at] = true;
      // The fresh copy is stored but `since` is left alone, so reworked details behind the same
      // words don't restart the wait.
      row.offer = *it;
      continue;
    }
    // If the id is still offered in other words, it stays unmatched and the next loop appends it
    // as a row of its own.
    end(k, Mark::Replaced, now);
  }
  for (std::size_t k = 0; k < offers.size(); ++k) {
    if (matched[k]) continue;
    const Offer& offer = offers[k];
    // What stands as the sheet opens has no earlier press to catch: the
    // sheet arrives with it.
    rows_.push_back(Row{.element = fmt::format("sync-offer-{}", offer.id),
                        .id = offer.id,
                        .document = offer.kept.name,
                        .line = offer_line(offer),
                        .what = offer_what(offer),
                        .refused = offer.kept.refused.has_value(),
                        .sealed_ms = offer.kept.sealed_ms,
                        .since = drawn_ ? now : now - kOfferSettle,
                        .mark = drawn_ ? Mark::New : Mark::None,
                        .offer = offer,
                        .note = std::nullopt,
                        .drawn = {}});
  }
  // A mark that now says otherwise (another version came below) may move
  // what stands after it.
  for (std::size_t k = 0; k < rows_.size(); ++k) {
    // Compared only once all rows are in place, because a replaced row's text depends on the rows
    // after it. An empty `drawn` means a row just added, which moves nothing.
    std::string now_text = text(rows_[k]);
    if (now_text == rows_[k].drawn) continue;
    const bool was_drawn = !rows_[k].drawn.empty();
    rows_[k].drawn = std::move(now_text);
    if (was_drawn) moved_after(k, now);
  }
  // Set even when there were no offers, so the first one to come later is marked new and has to
  // wait.
  drawn_ = true;
}

std::string OfferRows::text(const Row& row) const {
  switch (row.mark) {
    case Mark::None:
      return row.line;
    case Mark::New:
      return fmt::format("New: {}", row.line);
    case Mark::Taken:
      return fmt::format("Taken: {}", row.line);
    case Mark::Dismissed:
      return fmt::format("Dismissed: {}", row.what);
    case Mark::Replaced:
      break;
  }
  // What stands for the document after it, newest last.
  const Row* after = nullptr;
  // The search stops at the row's own address, so `row` must be an element of rows_, not a copy.
  for (auto it = rows_.rbegin(); it != rows_.rend() && &*it != &row; ++it) {
    if (it->offer && it->document == row.document) {
      after = &*it;
      break;
    }
  }
  std::string_view mark = "No longer offered: ";
  if (after != nullptr && after->id == row.id) {
    mark = "Changed since it was drawn, and offered again below as it stands now: ";
  } else if (after != nullptr && after->refused && row.refused) {
    // Newer by the stamps sealed in them; the service's order says nothing.
    if (after->sealed_ms && row.sealed_ms && *after->sealed_ms > *row.sealed_ms) {
      mark = "Replaced by the newer offer below: ";
    } else if (after->sealed_ms && row.sealed_ms && *after->sealed_ms < *row.sealed_ms) {
      mark = "Replaced by the offer below, which the service sent since, though it was sealed before this one: ";
    } else {
      mark = "Replaced by the offer below, which the service sent since: ";
    }
  }
  return fmt::format("{}{}", mark, row.what);
}

bool OfferRows::armed(const Row& row, gui::TimePoint now) const {
  return row.offer.has_value() && now - row.since >= kOfferSettle;
}

const OfferRows::Row* OfferRows::shown(const Offer& offer) const {
  for (const Row& row : rows_) {
    if (row.offer && row.id == offer.id) return row.line == offer_line(offer) ? &row : nullptr;
  }
  return nullptr;
}

const OfferRows::Row* OfferRows::newest(std::string_view document) const {
  for (auto it = rows_.rbegin(); it != rows_.rend(); ++it) {
    if (it->offer && it->document == document) return &*it;
  }
  return nullptr;
}

// Expects that shown() found nothing. Any live row with the id then means other words.
TakeError::Kind OfferRows::refusal(std::string_view id, std::string_view document) const {
  const Row* now_shown = newest(document);
  if (now_shown == nullptr) return TakeError::Kind::Gone;
  const bool same = std::ranges::any_of(rows_, [&](const Row& r) { return r.offer && r.id == id; });
  return same ? TakeError::Kind::Changed : TakeError::Kind::Replaced;
}

std::optional<gui::Duration> OfferRows::next_armed(gui::TimePoint now) const {
  std::optional<gui::Duration> next;
  for (const Row& row : rows_) {
    if (!row.offer || armed(row, now)) continue;
    // Always above zero here, as armed rows were skipped: a row that has stood 400 ms leaves 600.
    const gui::Duration left = gui::Duration(kOfferSettle) - (now - row.since);
    next = std::min(next.value_or(left), left);
  }
  return next;
}

bool OfferRows::note(std::string_view document, std::string why, gui::TimePoint now) {
  const Row* target = newest(document);
  if (target == nullptr) return false;
  // Kept as an index; clearing notes neither adds nor removes rows. With no live row, the function
  // has already returned and older notes stand.
  const auto k = static_cast<std::size_t>(target - rows_.data());
  clear_notes(now);
  rows_[k].note = std::move(why);
  moved_after(k, now);
  return true;
}

void OfferRows::clear_notes(gui::TimePoint now) {
  for (std::size_t k = 0; k < rows_.size(); ++k) {
    if (rows_[k].note) {
      rows_[k].note.reset();
      moved_after(k, now);
    }
  }
}

// An unknown or already ended id changes nothing. If the next update() still lists the offer, it
// is drawn again as a new row.
void OfferRows::close(const std::string& offer_id, Mark how, gui::TimePoint now) {
  for (std::size_t k = 0; k < rows_.size(); ++k) {
    if (rows_[k].offer && rows_[k].id == offer_id) end(k, how, now);
  }
}

}  // namespace korvale_desktop::cloud::sync
