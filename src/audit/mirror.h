#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The desktop's copy of a remote host's audit log, kept under
// STATE/audit/remote and brought up to date page by page from the host:
//
//   audit::mirror_host(state_root, "alice@build-box", [&](std::uint64_t after, std::uint32_t max) {
//     return read_page_from_the_host(after, max);   // nothing on failure
//   });
//
// The copy only grows: a record whose seq is not above the copy's last one
// is not appended. When the host's log turns out to be behind the copy (it
// was reset or replaced), the copy is moved aside once and mirroring starts
// again from the beginning.
namespace audit {

// One page of a host's log: whole record texts in order, and the highest
// seq the host has.
struct Page {
  std::vector<std::string> records;
  std::uint64_t last = 0;
};

// Returns a page of at most `max` records after seq `after`, or nothing when
// the host cannot be asked.
using PageReader = std::function<std::optional<Page>(std::uint64_t after, std::uint32_t max)>;

inline constexpr std::uint32_t kMirrorPageSize = 500;
inline constexpr int kMirrorMaxPages = 1000;

// The file name (without extension) of a host's copy: the host text with
// every character but ASCII letters, digits, "-", "." and "@" made "_", then
// "-" and the low 32 bits of the text's 64-bit FNV-1a hash as 8 hex digits.
std::string mirror_name(std::string_view host);

// Held by a mirror run from start to end: one mirror at a time per process.
std::mutex& mirroring();

// Brings the copy of `host`'s log up to date. Failures are logged as
// warnings ("old audit copy not kept", "audit copy not written") and end
// the run; the next run continues after the copy's last whole record.
void mirror_host(const std::filesystem::path& state_root, std::string_view host, const PageReader& read_page);

}  // namespace audit
