#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "korvale-desktop/canvas/agents/nodes/attention_notice.h"
#include "platform/gui/app.h"

// Where the user manual opens from: KORVALE_DOCS_URL when it is a usable
// address, else the manual shipped in a "docs" folder beside the program
// (the build lays the user's guide out there as HTML pages).
//
//   if (auto target = manual_address(docs_url, machines::shipped::shipped_dir("docs"))) app.open_url(*target);
namespace korvale_desktop::workbench {

inline constexpr std::string_view kNoManual = "The user manual isn't included in this build.";

// `docs_url` is used trimmed when it is valid UTF-8, not blank and starts
// (in any case) with "https://", "http://" or "file://"; otherwise
// "index.html" in `docs_folder`, when it is a regular file, as a file URL
// (bytes outside letters, digits and "-._~/:" written as %XX). None
// without either.
std::optional<std::string> manual_address(std::optional<std::string_view> docs_url,
                                          const std::optional<std::filesystem::path>& docs_folder);

// Opens the user manual in the browser, or says through `say`, after the
// current update, that it is not in this build, or that the browser did not
// open it (manual_not_opened), which the log keeps too.
void open_manual(const std::optional<std::string>& docs_url, std::function<void(gui::App&, std::string)> say,
                 gui::App& app);
// "The user manual did not open: {why}. It is at {address}", one full stop
// after `why`.
std::string manual_not_opened(std::string_view address, std::string_view why);

// The host part an opened web address's notice names: after the first
// "://", up to the next "://", cut before "/", "?" or "#"; "a link"
// without "://".
std::string address_host(std::string_view address);

// An attention notice as the canvas shows it: "{title}: {text}".
std::string attention_notice(const canvas::Notice& notice);

}  // namespace korvale_desktop::workbench
