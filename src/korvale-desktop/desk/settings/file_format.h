// settings.json as bytes: the reader with its strict and lenient members and
// the pretty writer whose output is the same for the same record.
//
//   auto read = file_format::read(bytes);        // none: malformed
//   std::string bytes = file_format::text(record);
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "korvale-desktop/desk/settings/settings.h"

namespace korvale_desktop::desk::settings::file_format {

// The record a settings text holds; none when the text is malformed (not
// well-formed JSON, a strict member of the wrong kind, a known member twice,
// an array longer than the record). `minimap` and `usage_stats` never make a
// text malformed by their value: what does not read gives their defaults.
std::optional<Settings> read(std::string_view bytes);

// The whole record, two-space indented, every member in order, no line feed
// after the closing brace. A width that is not finite is written as null.
std::string text(const Settings& settings);

}  // namespace korvale_desktop::desk::settings::file_format
