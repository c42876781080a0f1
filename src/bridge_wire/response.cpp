/*
 * Finds a response's wire tag by its kind's position in the tag list, and builds error answers
 * from code and message.
 */
#include "bridge_wire/response.h"

#include "bridge_wire/tagged_union.h"

namespace bridge_wire {

std::string_view response_name(ResponseKind kind) { return kTags<WireResponse>[static_cast<size_t>(kind)]; }

std::string_view WireResponse::name() const { return response_name(kind()); }

WireResponse error(ErrorCode code, std::string message) { return WireResponse::Error{code, std::move(message)}; }

}  // namespace bridge_wire
