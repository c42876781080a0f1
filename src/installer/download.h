#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

// A release file streamed to disk: it is written under a hidden temporary
// name beside its final one, and takes the final name only once its size
// and SHA-256 match what the signed manifest promised. Nothing is read into
// memory whole, and a download that fails leaves no file under the final
// name.
//
//   auto file = installer::download({.url = a.url, .sha256 = a.sha256, .size = a.size,
//                                    .folder = state / "updates", .name = "Korvale-2.0.0.AppImage"},
//                                   [](std::uint64_t done, std::uint64_t total) { ... });
namespace installer {

struct Download {
  std::string url;     // https, or plain http to this computer
  std::string sha256;  // 64 lower-case hexadecimal digits
  std::uint64_t size = 0;
  std::filesystem::path folder;  // created when missing
  std::string name;              // the file's final name in it
  std::string user_agent = "korvale";
  // Once readable (its owner is ending), the download stops and fails
  // with "the download was stopped". -1: none.
  int stop_fd = -1;
};

using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// The downloaded file's path, or a text for the user.
std::expected<std::filesystem::path, std::string> download(const Download& what, const Progress& progress = {});

// Whether `digest` is 64 lower-case hexadecimal digits.
bool valid_sha256(std::string_view digest);

}  // namespace installer
