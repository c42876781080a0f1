// What the account panel and the sidebar's account entry show of a person:
// the display name as accepted for showing, the avatar's initials, colour
// and text colour. Pure text and colour functions, any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ui_tokens/palette.h"

namespace korvale_desktop::cloud::sign_in {

// One or two upper-case letters (each may widen to three characters) from
// the first and last word of the display name, else from the pieces of the
// e-mail address's local part; "?" when neither gives a letter.
std::string initials(const std::optional<std::string>& name, std::string_view email);

// A stored display name as it may be shown: trimmed, or none when it is
// blank, holds a hidden character or is longer than 64 characters.
std::optional<std::string> display_name(const std::optional<std::string>& stored);

// The avatar's entry of the chart colours: FNV-1a of the account id, low
// three bits.
unsigned avatar_index(std::string_view account_id);
// White, or black where black contrasts strictly better (alpha kept).
ui_tokens::Color avatar_text(ui_tokens::Color background);
ui_tokens::Color avatar_fill(const ui_tokens::Palette& palette, std::string_view account_id);

}  // namespace korvale_desktop::cloud::sign_in
