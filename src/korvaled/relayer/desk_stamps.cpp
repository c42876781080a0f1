#include "korvaled/relayer/desk_stamps.h"

#include <algorithm>

namespace korvaled::relayer {

namespace stamp = bridge_core::relay::stamp;
namespace answer = host_wire::relay::stamp_answer;

bridge_core::relay::Stamp DeskStamps::stamp(std::string_view key, const std::optional<std::string>& sender_machine,
                                            const std::optional<std::string>& recipient_machine,
                                            std::uint64_t now_ms) {
  const std::string item(key);
  std::optional<host_wire::relay::StampAnswer> given;
  if (!silent_) {
    given = attendance_.stamp(layer_, item, sender_machine, recipient_machine,
                              std::chrono::duration_cast<std::chrono::milliseconds>(kStampAnswerLimit));
  }
  if (!given) {
    silent_ = true;
    const std::uint64_t since = unanswered_.try_emplace(item, now_ms).first->second;
    if (now_ms >= since && now_ms - since >= kUnansweredMs) return stamp::None{};
    return stamp::Hold{};
  }
  unanswered_.erase(item);
  if (const auto* line = std::get_if<answer::Line>(&*given)) return stamp::Text{line->text};
  if (std::holds_alternative<answer::Hold>(*given)) return stamp::Hold{};
  return stamp::None{};
}

void DeskStamps::keep(std::span<const std::string> keys) {
  std::erase_if(unanswered_, [&](const auto& entry) { return std::ranges::find(keys, entry.first) == keys.end(); });
}

}  // namespace korvaled::relayer
