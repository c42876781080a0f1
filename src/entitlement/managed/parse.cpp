#include <regex>

#include <fmt/format.h>

#include "entitlement/managed/loaded.h"

namespace entitlement::managed {

OrgPolicy closed_policy() {
  OrgPolicy policy;
  policy.org_id = "managed";
  policy.allowed_presets.emplace();
  policy.remote_hosts.emplace();
  policy.max_telemetry = TelemetryCap::Off;
  // Raw input stays allowed here: no agent can be launched under this
  // policy, so there is no agent whose terminal it could reach.
  policy.forbid_raw_input = false;
  return policy;
}

namespace {

Loaded closed(const std::filesystem::path& path, std::string problem) {
  Loaded out;
  out.policy = closed_policy();
  out.problem = std::move(problem);
  out.path = path;
  return out;
}

}  // namespace

Loaded unreadable(const std::filesystem::path& path, std::string_view reason) {
  return closed(
      path, fmt::format("the managed policy at {} can't be read ({}); ask your administrator", path.string(), reason));
}

Loaded not_valid(const std::filesystem::path& path, std::string_view reason) {
  return closed(
      path, fmt::format("the managed policy at {} is not valid ({}); ask your administrator", path.string(), reason));
}

namespace {

// The reader's text quotes the value it did not expect; a header value of
// the audit collector can be a credential, and the problem text reaches
// the log and the audit records. What is wrong and where stays.
std::string without_values(const json::Error& error) {
  static const std::regex quoted(R"re((?:string )?"(?:[^"\\]|\\.)*")re");
  static const std::regex number(R"re((integer|floating point) `[^`]*`)re");
  std::string text = std::regex_replace(error.text(), quoted, "a text");
  return std::regex_replace(text, number, "a number");
}

}  // namespace

Loaded parse(std::string_view bytes, const std::filesystem::path& path) {
  const auto device = json::read<DeviceOnly>(bytes);
  const auto policy = read_policy(bytes);
  if (!policy) return not_valid(path, without_values(policy.error()));
  if (!device) return not_valid(path, without_values(device.error()));

  Loaded out;
  out.policy = *policy;
  out.path = path;
  if (device->audit_export) {
    if (AuditExport::usable(*device->audit_export)) {
      out.audit_export = device->audit_export;
    } else {
      out.audit_export_ignored = true;
    }
  }
  return out;
}

}  // namespace entitlement::managed
