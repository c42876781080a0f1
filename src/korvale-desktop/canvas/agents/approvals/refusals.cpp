// Why an answer typed nothing, in words true of each case.
#include <algorithm>

#include <fmt/format.h>

#include "attention/asked_record.h"
#include "attention/question.h"
#include "korvale-desktop/canvas/agents/approvals/approvals.h"

namespace korvale_desktop::canvas::agents::approvals {

namespace attention = host_wire::attention;

Refusal Approvals::not_asked(const std::string& peer, const std::string& prompt,
                             const std::optional<attention::Status>& status, std::string title) const {
  const auto refused = [&](Refusal::Why why) { return Refusal{why, std::move(title), {}}; };
  if (std::ranges::find(answered_, std::pair(peer, prompt)) != answered_.end()) {
    return refused(Refusal::Why::AnsweredHere);
  }
  const auto named =
      std::ranges::find_if(asked_, [&](const Asked& a) { return a.peer == peer && a.prompt == prompt; });
  if (named == asked_.end()) return refused(Refusal::Why::Unknown);
  const bool asks = status && status->prompt &&
                    (status->state == attention::State::NeedsApproval || status->state == attention::State::NeedsInput);
  if (!asks) return refused(Refusal::Why::Gone);
  // Asked again in the same words and options (its first answer not taken,
  // or the program asking once more): a new question, the same to read. A
  // question no screen showed yet is known by the words it was told with.
  // The same question: what its id was first read asking is what is
  // asked now, what moves by itself (known now, it may be) aside.
  const bool same = named->asked && status->asked
                        ? !differs_from_shown({Shown{named->asked, std::nullopt}}, *status)
                        : named->question || status->question ? named->question == status->question
                                                              : named->reason && named->reason == status->reason;
  if (same) return refused(Refusal::Why::AskedAgain);
  // What it asks now that the one named did not: its action or an option
  // as drawn, else its words.
  Refusal replaced = refused(Refusal::Why::Replaced);
  if (named->asked && status->asked) {
    replaced.detail = ::attention::what_differs(::attention::of_record(*named->asked), ::attention::of_record(*status->asked));
  }
  if (replaced.detail.empty() && status->reason) replaced.detail = *status->reason;
  return replaced;
}

std::string Refusal::words() const {
  switch (why) {
    case Why::NotOnCanvas:
      return "Not answered: that agent is not on the open canvas";
    case Why::NotOpenHere:
      return fmt::format("Not answered: {}'s terminal is not open here", title);
    case Why::AnsweredHere:
      return "That question was already answered";
    case Why::Unknown:
      return fmt::format("Not answered: no question of {}'s by that name is known here", title);
    case Why::Replaced:
      if (detail.empty()) return fmt::format("Not answered: {} now asks something else", title);
      return fmt::format("Not answered: {} now asks something else: {}", title, detail);
    case Why::AskedAgain:
      return fmt::format("Not answered: {} asked that question again; answer it again", title);
    case Why::Gone:
      break;
    case Why::JustChanged:
      return fmt::format("Not answered: {}'s question changed just now; read it and answer again", title);
    case Why::Held:
      return fmt::format("{}'s screen is being drawn; the answer waits for it", title);
    case Why::NoKeys:
      return fmt::format("{} can't be answered from here: {}", title, detail);
  }
  return fmt::format("Not answered: {} no longer asks that question", title);
}

}  // namespace korvale_desktop::canvas::agents::approvals
