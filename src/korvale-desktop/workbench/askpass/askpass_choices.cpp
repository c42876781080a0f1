#include <fmt/format.h>

#include <algorithm>

#include "korvale-desktop/workbench/askpass/askpass_choices.h"

namespace korvale_desktop::workbench {

using desk::askpass::AskKind;
using desk::askpass::Reply;

bool gets_password_field(const desk::askpass::Prompt& prompt) {
  return prompt.kind == AskKind::Secret && !prompt.host_key_question();
}

Reply choice_reply(const desk::askpass::Prompt& prompt, bool yes, std::string_view typed) {
  switch (prompt.kind) {
    case AskKind::Notice:
      return Reply{Reply::Ack{}};
    case AskKind::Confirm:
      return Reply{Reply::Confirm{yes}};
    case AskKind::Secret:
      break;
  }
  if (prompt.host_key_question()) return Reply{Reply::Secret{yes ? "yes" : "no"}};
  if (!yes) return Reply{Reply::Cancel{}};
  return Reply{Reply::Secret{std::string(typed)}};
}

std::string vanished_message(const desk::askpass::Prompt& prompt) {
  if (prompt.remember) {
    return fmt::format("The password dialog for {} closed: nobody was waiting for it any more", prompt.caller);
  }
  return "The service's password dialog closed: nobody was waiting for it any more";
}

bool outside_ascii(std::string_view text) {
  return std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) > 0x7F; });
}

}  // namespace korvale_desktop::workbench
