#include "settings_sync/weigh.h"

#include <fmt/format.h>

#include "settings_sync/sync_key.h"

namespace settings_sync {

Verdict weigh(const Agreed* agreement, const Listed& listed, std::uint64_t now_ms) {
  if (listed.sealed) {
    // An agreement on a version without a seal has only the service's
    // number, which counts only where a seal could hold it.
    const std::optional<std::uint64_t> agreed =
        agreement
            ? std::optional(agreement->sealed_ms.value_or(plausible_stamp(agreement->updated_ms, now_ms).value_or(0)))
            : std::nullopt;
    // The seal against the agreement first: a version sealed before the one
    // agreed here is older under whatever number the service lists it.
    if (agreed && *listed.sealed < *agreed) return listed.hash == agreement->hash ? Verdict::Pass : Verdict::Older;
    if (listed.number != *listed.sealed) return Verdict::Disagrees;
    if (!agreed || *listed.sealed > *agreed) return Verdict::Take;
    if (listed.hash == agreement->hash) return Verdict::Pass;
    // Two computers that sealed in the same millisecond: the service kept
    // the later put, so every computer takes it.
    return Verdict::Take;
  }
  // Whatever its number, nothing tells it newer than the sealed version:
  // it is refused (and kept aside to be taken by hand) unless it holds what
  // was agreed.
  if (agreement && agreement->sealed_ms) return listed.hash == agreement->hash ? Verdict::Pass : Verdict::Unsealed;
  if (!plausible_stamp(listed.number, now_ms) && listed.number > kStampedSince) return Verdict::Ahead;
  if (agreement && agreement->updated_ms >= listed.number) return Verdict::Pass;
  return Verdict::Take;
}

std::string refusal_reason(Verdict verdict, std::string_view name, bool deletion) {
  const std::string_view what = deletion ? "a deletion" : "a version";
  const std::string_view kept = deletion ? "the file was kept" : "it was not written";
  switch (verdict) {
    case Verdict::Older:
      if (!deletion) {
        return fmt::format("the service sent a version of {} older than the one this computer has; {}", name, kept);
      }
      return fmt::format("the service sent a deletion of {} older than the version this computer has; {}", name, kept);
    case Verdict::Unsealed:
      if (deletion) {
        return fmt::format("the service listed {} as deleted, but no computer of yours sealed that deletion; {}", name,
                           kept);
      }
      return fmt::format(
          "the service sent a version of {} without the time it was sealed at, over one sealed with its time; {} "
          "(an older build of Korvale seals so: update it on your other computers, and check that their clocks are "
          "right)",
          name, kept);
    case Verdict::Disagrees:
      return fmt::format("the service listed {} of {} under another time than the one sealed in it; {}", what, name,
                         kept);
    case Verdict::Ahead:
      return fmt::format("the service listed {} of {} as made more than a day from now; {}", what, name, kept);
    case Verdict::Take:
    case Verdict::Pass:
      break;
  }
  return {};
}

}  // namespace settings_sync
