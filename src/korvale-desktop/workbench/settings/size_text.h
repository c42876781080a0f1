#pragma once

#include <cstdint>
#include <string>

// How the settings sheet writes the data folder's size.
namespace korvale_desktop::workbench::settings {

// "512 bytes", "1.5 KB", "20 MB"; past a gigabyte it stays in GB ("5120 GB").
std::string size_text(std::uint64_t bytes);

// "{size} in {entries} files".
std::string data_size_text(std::uint64_t entries, std::uint64_t bytes);

}  // namespace korvale_desktop::workbench::settings
