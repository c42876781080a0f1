/*
 * Builds the name of an export folder from a label and a day, then probes the disk for the first
 * variant of it that is free. The export_dir without a day supplies today's date and calls the
 * other, which takes the base name from export_name, and that takes the cleaned label from
 * export_slug. The answer only describes the disk at the moment of the call, since nothing here
 * reserves the name.
 */
#include "korvale-desktop/statistics/sheet/export_dir.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "korvale-desktop/statistics/worker/days.h"
#include "platform/text/utf8.h"

namespace korvale_desktop::statistics::sheet {

std::string export_slug(std::string_view label) {
  std::string slug;
  // Moves on by the decoded length, not by one byte, so a letter of several bytes is copied whole
  // and any other character gives one hyphen.
  for (size_t at = 0; at < label.size();) {
    const text::Decoded d = text::decode(label, at);
    if (text::is_letter_or_digit(d.code_point)) {
      slug.append(label.substr(at, d.length));
    } else {
      slug.push_back('-');
    }
    at += d.length;
  }
  const size_t first = slug.find_first_not_of('-');
  // Covers an empty label and one of hyphens only, where there is no first position to cut from.
  if (first == std::string::npos) return {};
  // For "--x--" first and last are both 2, so the length is 2 - 2 + 1 = 1 and "x" remains.
  return slug.substr(first, slug.find_last_not_of('-') - first + 1);
}

std::string export_name(const std::optional<std::string>& label, std::string_view day) {
  if (!label) return fmt::format("korvale-usage-statistics-{}", day);
  return fmt::format("korvale-usage-statistics-{}-{}", export_slug(*label), day);
}

std::filesystem::path export_dir(const std::filesystem::path& base, const std::optional<std::string>& label,
                                 std::string_view day) {
  const std::string name = export_name(label, day);
  // stat follows links: a link to something counts as taken, a broken one
  // as free.
  const auto taken = [](const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
  };
  std::filesystem::path candidate = base / name;
  // Counting starts at 2 because the bare name is the first candidate.
  for (unsigned n = 2; taken(candidate); ++n) candidate = base / fmt::format("{}-{}", name, n);
  return candidate;
}

std::filesystem::path export_dir(const std::filesystem::path& base, const std::optional<std::string>& label) {
  return export_dir(base, label, worker::local_days()(worker::now_ms()));
}

}  // namespace korvale_desktop::statistics::sheet
