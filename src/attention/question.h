#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "attention/answers.h"
#include "attention/frame.h"

// What a question asks, as a person reads it to decide: its dialog whole,
// from its top (its box's edge, its top rule) down to its last option and
// the hint under it, blank rows inside included, so the action it asks
// about (the command, the file, the address) is always in it; where no
// dialog is drawn, every row the program wrote since the last key typed
// into its terminal, up to the screen's top, and never an earlier question
// already answered. What moves by itself in it (learned from the frames,
// live_cells.h) is no part of what it asks: a question keeps its name
// while a clock ticks in it, and two that ask different things never share
// one. The host reads it, once, where every frame passes (the tracker),
// and hands it on whole; the keys, the list and the phone act on that.
//
//   const auto asked = attention::read_question(frame, {.live = live, .written_top = mark.top_written(frame)});
//   if (asked) status.question = question_key(*asked);
namespace attention {

struct Question {
  // ---- what it asks, as its name is made of
  // Its lines of words, top first (options and hints left out), blanks
  // collapsed, each live word one mark.
  std::vector<std::string> words;
  // Each option's words in order, without the cursor's mark and number,
  // its wrapped lines joined; live words marked.
  std::vector<std::string> options;
  int first_number = 0;  // a numbered list's first option drawn; 0 for a picker
  bool cut = false;      // a small terminal shows only a part of its options
  // Its words start on the screen's top row: a small terminal may cut
  // those above.
  bool from_top = false;

  // ---- as drawn when it was read
  struct Row {
    std::uint16_t row = 0;  // screen row
    std::string text;
    friend bool operator==(const Row&, const Row&) = default;
  };
  std::vector<Row> rows;       // its rows, top to bottom
  std::vector<LiveSpan> live;  // what moves by itself in them
  std::int64_t shift = 0;      // the frame's (Frame::shift)
  // What it says as drawn, top first, its hints left out; `asking` is the
  // line that asks.
  std::vector<std::string> said;
  // The rows each of those lines was read off: its first and how many (0:
  // the program's own words, which no row shows).
  std::vector<std::pair<std::uint16_t, std::uint16_t>> said_rows;
  std::size_t asking = 0;
  std::vector<std::string> shown_options;  // the options as drawn
  std::optional<std::size_t> marked;       // the option the cursor is on
  // What approving and denying it takes, as its screen offers them.
  std::expected<AnswerPick, AnswerError> approve = std::unexpected(AnswerError(AnswerError::Kind::NoChoice));
  std::expected<AnswerPick, AnswerError> deny = std::unexpected(AnswerError(AnswerError::Kind::NoChoice));

  // The same question: the same words and options (what its key is made of).
  friend bool operator==(const Question& a, const Question& b) {
    return a.words == b.words && a.options == b.options && a.first_number == b.first_number;
  }
};

// What the reader knows besides the frame.
struct Reading {
  std::span<const LiveSpan> live;  // the frame's live cells (live_cells.h)
  // The first row written since the last key (input_mark.h): the top of a
  // question drawn without a dialog. None: nothing new since (the
  // question starts where it asks).
  std::optional<std::size_t> written_top = 0;
  // Rows [first, second) hold a question already answered, still drawn:
  // no question read now reaches over them.
  std::optional<std::pair<std::size_t, std::size_t>> answered;
};

// The question at the bottom of the frame, as the attention rules find it
// (a choice, a dialog, a program's known first question, a line that
// asks); nothing when it asks none.
std::optional<Question> read_question(const Frame& frame, const Reading& reading = {});
// The same of a lone screen text: no frames before it, no key typed.
std::optional<Question> asked_question(std::string_view screen);

// The question's name as a digest of its words and options: 32 hex digits
// of SHA-256, the same on every machine that reads the same question.
std::string question_key(const Question& question);
// The key of the question the screen asks; nothing when it asks none.
std::optional<std::string> question_key(std::string_view screen);

// The same question drawn again after a resize: the same words and options
// wrapped at other places (a long word broken elsewhere), and, where a small
// terminal cuts its list, the options both show the same, or its words
// above the top, the words it shows the last of the other's.
bool same_rewrapped(const Question& before, const Question& now);
// The same question after the person moved its cursor through a list a
// small terminal cuts: the same words, the list scrolled (the options both
// show the same, at the same numbers).
bool same_scrolled(const Question& before, const Question& now);

// What differs between two readings of a question, as a person would point
// at it: the first of its lines or options the later one says otherwise
// (as drawn), or the first it no longer says; empty when none differs.
std::string what_differs(const Question& before, const Question& now);

// The question's lines as `rows` show them now, what moves by itself as it
// stands, the rows `offset` below where they were read; a line no row
// shows as it was read.
std::vector<std::string> said_now(const Question& question, std::span<const std::string> rows, int offset,
                                  std::size_t columns);

// The question as one text for a row or a phone: the line that asks first,
// then what it asks about (the lines under it and those above, nearest
// first kept), then its options (unless left out), at most `chars`
// characters, cut at the far end and never before the line that asks.
// `said` gives the lines as they stand now (live figures as they show),
// else the question's own.
std::string shown_text(const Question& question, std::size_t chars, std::span<const std::string> said = {},
                       bool with_options = true);

// The line of the screen that asks, as a person would point at it: the
// lowest line among the last few that ends in a question mark and asks what
// the rules know, else the lowest of `asking` that asks, else the tail's
// last line. `tail` and `asking` are question_tail's and asking_lines'.
std::string_view asking_line(std::string_view screen, const std::vector<std::string_view>& tail,
                             const std::vector<std::string_view>& asking);

}  // namespace attention
