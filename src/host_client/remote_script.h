#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "host_client/remote.h"

// One `sh` script run on the machine of a HostShell, its output returned.
//
//   auto out = remote::run_script(shell, "uname -sm", std::nullopt);
//   auto put = remote::run_script(shell, upload_script, local_file, remote::kUploadTimeLimit);
//
// Standard output and error are read on threads of their own while the
// input file is written, so a chatty far side never blocks the upload. Every
// run has a time limit (a dead link without keep-alive answers would hold
// the caller for ever otherwise): past it, the run's whole process group is
// killed and reaped and the run fails. Blocks the calling thread (the
// desktop's per-machine worker, never the UI thread).
namespace host_client::remote {

// Long enough for an askpass prompt (300 s) and a probe.
inline constexpr std::chrono::seconds kScriptTimeLimit{420};
// A server executable of a few hundred MB over a slow link.
inline constexpr std::chrono::seconds kUploadTimeLimit{1800};

// The script's standard output (invalid UTF-8 replaced) when it exits with
// 0. Otherwise Host with explain_ssh's advice, or Protocol "the host said:
// {stderr trimmed}"; a missing ssh or wsl.exe as missing_tool says; an input
// that cannot be read "{path}: {error}"; one that cannot be written
// "uploading the server: {error}"; a run past its limit "the host did not
// finish within {n} s".
std::expected<std::string, ClientError> run_script(const HostShell& shell, std::string_view script,
                                                   const std::optional<std::filesystem::path>& input,
                                                   std::chrono::milliseconds limit = kScriptTimeLimit);

}  // namespace host_client::remote
