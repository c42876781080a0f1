/*
 * Turns a Question into the record host_wire carries and back, narrowing some indexes to 16 bits
 * on the way. The two answers go through way_of, which names how an answer is given instead of
 * storing its keys, and return through pick_of, which rebuilds the keys from that name.
 * drawn_alike compares two records directly, with moving text masked by masked_record_row.
 */
#include "attention/asked_record.h"

#include <algorithm>

namespace attention {

namespace {

namespace hwa = host_wire::attention;

std::vector<LiveSpan> spans_of(const std::vector<hwa::LiveCells>& live) {
  std::vector<LiveSpan> out;
  out.reserve(live.size());
  for (const auto& c : live) out.push_back(LiveSpan{c.row, c.from, c.to});
  return out;
}

}  // namespace

hwa::AnswerWay way_of(const std::expected<AnswerPick, AnswerError>& pick) {
  hwa::AnswerWay way;
  if (!pick) {
    way.why = pick.error().text();
    return way;
  }
  way.option = pick->option;
  way.from = static_cast<std::uint16_t>(pick->from);
  way.to = static_cast<std::uint16_t>(pick->to);
  // A step is told first, since its key is empty too and would otherwise read as Move. For a step
  // up from option 0, `to` has wrapped below zero, so it differs from `from` + 1 and gives StepUp.
  if (pick->step) {
    way.how = pick->to == pick->from + 1 ? hwa::AnswerHow::StepDown : hwa::AnswerHow::StepUp;
  } else if (pick->key.empty()) {
    way.how = hwa::AnswerHow::Move;
  } else if (pick->key == "\r") {
    way.how = hwa::AnswerHow::Enter;
  } else if (pick->key == "\x1b") {
    way.how = hwa::AnswerHow::Esc;
  } else if (pick->key == "y\r") {
    way.how = hwa::AnswerHow::Yes;
  } else if (pick->key == "n\r") {
    way.how = hwa::AnswerHow::No;
  } else if (!pick->key.empty() && std::ranges::all_of(pick->key, [](char c) { return c >= '0' && c <= '9'; })) {
    way.how = hwa::AnswerHow::Number;
    // At most four digits reach stoi, so the value is 9999 or less and fits 16 bits.
    way.number = static_cast<std::uint16_t>(std::stoi(std::string(pick->key.substr(0, 4))));
  } else {
    way.why = AnswerError(AnswerError::Kind::NoAnswer).text();
  }
  return way;
}

// The keys set here are views of string literals, so the pick may outlive the record it was read
// from.
std::expected<AnswerPick, AnswerError> pick_of(const hwa::AnswerWay& way) {
  const auto none = [] { return std::unexpected(AnswerError(AnswerError::Kind::NoAnswer)); };
  AnswerPick pick{.from = way.from, .to = way.to, .option = way.option};
  switch (way.how) {
    case hwa::AnswerHow::None:
      // The reason travels as its text and is matched back to its kind; a missing or unknown text
      // becomes NoAnswer.
      return std::unexpected(AnswerError::of_text(way.why.value_or("")));
    case hwa::AnswerHow::Move:
      return pick;
    case hwa::AnswerHow::StepDown:
      pick.to = pick.from + 1;
      pick.step = true;
      return pick;
    case hwa::AnswerHow::StepUp:
      // One press up; `to` stands before `from`.
      pick.to = pick.from > 0 ? pick.from - 1 : 0;
      // From 0 the pair becomes from 1, to 0, so answer_keys presses up once. The record's own
      // `to` plays no part in a step.
      if (pick.from == 0) pick.from = 1;
      pick.step = true;
      return pick;
    case hwa::AnswerHow::Enter:
      pick.key = "\r";
      return pick;
    case hwa::AnswerHow::Esc:
      pick.key = "\x1b";
      return pick;
    case hwa::AnswerHow::Yes:
      pick.key = "y\r";
      return pick;
    case hwa::AnswerHow::No:
      pick.key = "n\r";
      return pick;
    case hwa::AnswerHow::Number:
      // The keys are the desk's own: only the digits the record names.
      if (way.number == 0 || way.number > 9) return none();
      pick.key = way.number < 10 ? std::string_view("123456789").substr(way.number - 1, 1) : std::string_view();
      if (pick.key.empty()) return none();
      return pick;
  }
  return none();
}

hwa::Asked to_record(const Question& q) {
  hwa::Asked r;
  for (const auto& row : q.rows) r.rows.push_back({row.row, row.text});
  for (const auto& s : q.live) r.live.push_back({s.row, s.from, s.to});
  r.words = q.words;
  r.options = q.options;
  r.first_number = q.first_number;
  r.cut = q.cut;
  r.from_top = q.from_top;
  r.said = q.said;
  for (const auto& [row, rows] : q.said_rows) r.said_rows.push_back({row, rows});
  r.asking = static_cast<std::uint16_t>(q.asking);
  r.shown_options = q.shown_options;
  if (q.marked) r.marked = static_cast<std::uint16_t>(*q.marked);
  r.approve = way_of(q.approve);
  r.deny = way_of(q.deny);
  return r;
}

Question of_record(const hwa::Asked& r) {
  Question q;
  for (const auto& row : r.rows) q.rows.push_back({row.row, row.text});
  q.live = spans_of(r.live);
  q.words = r.words;
  q.options = r.options;
  q.first_number = r.first_number;
  q.cut = r.cut;
  q.from_top = r.from_top;
  q.said = r.said;
  for (const auto& l : r.said_rows) q.said_rows.emplace_back(l.row, l.rows);
  q.asking = r.asking;
  q.shown_options = r.shown_options;
  if (r.marked) q.marked = *r.marked;
  q.approve = pick_of(r.approve);
  q.deny = pick_of(r.deny);
  return q;
}

// `i` must be below the record's row count. Live cells are looked up by the screen row stored with
// the text, not by `i`.
std::string masked_record_row(const hwa::Asked& record, std::size_t i) {
  const std::vector<LiveSpan> live = spans_of(record.live);
  return std::string(masked_row(record.rows[i].text, record.rows[i].row, live));
}

bool drawn_alike(const hwa::Asked& a, const hwa::Asked& b) {
  if (a.rows.size() != b.rows.size() || a.live != b.live || a.marked != b.marked || a.words != b.words ||
      a.options != b.options || a.approve != b.approve || a.deny != b.deny) {
    return false;
  }
  // The row counts are equal by now, so `i` is valid in both, and the live cells are equal, so
  // both sides are masked over the same cells.
  for (std::size_t i = 0; i < a.rows.size(); ++i) {
    if (a.rows[i].row != b.rows[i].row || masked_record_row(a, i) != masked_record_row(b, i)) return false;
  }
  return true;
}

}  // namespace attention
