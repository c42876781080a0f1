#pragma once

#include <optional>

#include "platform/json/document.h"
#include "platform/json/error.h"

namespace json {

// The first member given twice in one object anywhere below `id`, as the
// error "duplicate field `x`" at its position. Record readers refuse a
// repeated member they know; documents that two writers share must refuse
// one they would skip too, so that the writers never disagree about which
// copy counts.
std::optional<Error> repeated_member(const Document& doc, NodeId id);

// A document whose top level is an empty array: a record's array form that
// leaves out even its version, which no writer ever made.
std::optional<Error> empty_array_form(const Document& doc);

}  // namespace json
