#pragma once

#include <expected>
#include <string>

#include "attention/answers.h"
#include "attention/question.h"
#include "host_wire/attention.h"

// A question as the host hands it on (host_wire::attention::Asked), and
// back: the record the keys, the list and the phone act on, read once by
// the host's tracker.
//
//   status.asked = attention::to_record(question);
//   const attention::Question asked = attention::of_record(*status.asked);
namespace attention {

host_wire::attention::Asked to_record(const Question& question);
Question of_record(const host_wire::attention::Asked& record);

// How an answer the screen offers is given, and back: the pick to type,
// or why there is none.
host_wire::attention::AnswerWay way_of(const std::expected<AnswerPick, AnswerError>& pick);
std::expected<AnswerPick, AnswerError> pick_of(const host_wire::attention::AnswerWay& way);

// Two records of one question drawn alike: the same rows in the same places
// saying the same apart from what moves by itself, the same live cells and
// the cursor on the same option. A clock ticking in a question changes its
// rows but not how it is drawn.
bool drawn_alike(const host_wire::attention::Asked& a, const host_wire::attention::Asked& b);

// The rows of a record apart from what moves by itself in them, as a desk
// compares them with its own frames: row `i` of the record masked.
std::string masked_record_row(const host_wire::attention::Asked& record, std::size_t i);

}  // namespace attention
