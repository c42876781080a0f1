#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The facts the about sheet shows and copies: which build of the desktop
// runs, which build of the host service it is attached to, on which system.
namespace korvale_desktop::workbench::about {

using Row = std::pair<std::string_view, std::string>;  // label, value

// "Version", "Commit", "Built", "Background service" ("not connected"
// without a service build) and "System", in this order.
std::vector<Row> rows(const std::optional<std::string>& service_build);

// "Korvale" and a line feed, then "{label}: {value}" and a line feed per row.
std::string copy_text(const std::vector<Row>& rows);

// Whether the service runs another build than this desktop: any
// difference, an empty text included; never without a service build.
bool service_differs(const std::optional<std::string>& service_build);

}  // namespace korvale_desktop::workbench::about
