#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "settings_sync/sync_state.h"

// Whether a listed version (or deletion) of a document is taken, passed by
// or refused, against what this computer agreed on. The number the service
// lists is its own word and the stamp sealed in a version is not: a sealed
// version is weighed by its seal alone (one sealed before the version agreed
// here is older under whatever number it is listed), and a newer one's
// listing must give the same number; a version or deletion carrying no seal (an older build's, or a
// deletion listed by the service alone) is weighed by the listed number as
// before, but never when it lies more than a day ahead, and once this
// computer has agreed on a sealed version of the document it is refused
// under any number unless it holds the agreed bytes.
namespace settings_sync {

struct Listed {
  std::uint64_t number = 0;             // as the service lists it
  std::optional<std::uint64_t> sealed;  // the stamp sealed in it, when it carries one
  std::string hash;                     // content hash; empty for a deletion
};

enum class Verdict {
  Take,
  Pass,       // nothing newer than what is agreed
  Older,      // sealed before the version agreed here
  Unsealed,   // carries no seal, where a sealed version was agreed
  Disagrees,  // listed under another number than the one sealed in it
  Ahead,      // carries no seal and is listed as made more than a day ahead
};

Verdict weigh(const Agreed* agreement, const Listed& listed, std::uint64_t now_ms);

// What a refusal says, for the user, whole; `deletion` for a deletion.
std::string refusal_reason(Verdict verdict, std::string_view name, bool deletion);

}  // namespace settings_sync
