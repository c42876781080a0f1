#include "korvale-desktop/desk/audit/audit_export.h"

#include <algorithm>
#include <charconv>
#include <thread>

#include "account/client.h"
#include "audit/logs.h"
#include "audit/record.h"
#include "audit/verify.h"
#include "diag/logging.h"
#include "platform/json/tree.h"
#include "platform/sys/atomic_file.h"
#include "platform/sys/thread.h"
#include "platform/text/utf8.h"
#include "store/file_io.h"

namespace korvale_desktop::desk::audit {

namespace {

constexpr std::string_view kTarget = "audit";

struct Line {
  std::uint64_t seq = 0;
  std::int64_t time_ms = 0;
  std::string kind;
  std::string text;
  // Where the chain broke at or before this record; empty: whole so far.
  std::string chain_break;
};

// The records of a log file, in file order, each with the chain checked up
// to it; a line still being written (no "\n" yet) and lines that are not
// records are left out (such a line breaks the chain of those after it).
std::vector<Line> records_of(const std::filesystem::path& file) {
  std::vector<Line> out;
  auto bytes = store::read_file(file);
  if (!bytes || !*bytes) return out;
  for (::audit::CheckedRecord& record : ::audit::checked_records(**bytes)) {
    Line line{.seq = record.seq, .text = std::string(record.line), .chain_break = std::move(record.chain_break)};
    if (auto tree = json::parse_tree(record.line); tree && tree->is_object()) {
      if (auto t = tree->find("time_ms"); t != tree->end() && t->is_number_integer())
        line.time_ms = t->get<std::int64_t>();
      if (auto a = tree->find("action"); a != tree->end() && a->is_object()) {
        if (auto k = a->find("kind"); k != a->end() && k->is_string()) line.kind = k->get<std::string>();
      }
    }
    out.push_back(std::move(line));
  }
  return out;
}

// The seq a log was exported to; 0 when unknown or beyond the log's end
// (a log begun anew is sent from its start).
std::uint64_t progress_of(const std::filesystem::path& file, std::uint64_t last_seq) {
  auto bytes = store::read_file(file);
  if (!bytes || !*bytes) return 0;
  std::string_view text = **bytes;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  std::uint64_t seq = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seq);
  if (error != std::errc() || end != text.data() + text.size() || seq > last_seq) return 0;
  return seq;
}

json::Tree attribute(std::string_view key, json::Tree value) {
  return json::Tree{{"key", key}, {"value", std::move(value)}};
}

json::Tree text_value(std::string_view text) { return json::Tree{{"stringValue", text}}; }

// A record after a break in the chain goes with the break said: the
// collector must not take it for one whose chain holds.
json::Tree attributes_of(const ::audit::Log& log, const Line& line) {
  json::Tree out =
      json::Tree::array({attribute("audit.log", text_value(log.id)),
                         attribute("audit.seq", json::Tree{{"intValue", std::to_string(line.seq)}}),
                         attribute("audit.kind", text_value(line.kind)),
                         attribute("audit.chain", text_value(line.chain_break.empty() ? "intact" : "broken"))});
  if (!line.chain_break.empty()) out.push_back(attribute("audit.chain_break", text_value(line.chain_break)));
  return out;
}

json::Tree body_of(const ExportIdentity& who, const ::audit::Log& log, std::span<const Line> lines) {
  json::Tree resource = json::Tree::array({attribute("service.name", text_value("korvale-desktop")),
                                           attribute("service.version", text_value(who.version)),
                                           attribute("korvale.desktop_id", text_value(who.desktop_id))});
  if (who.machine) resource.push_back(attribute("host.name", text_value(*who.machine)));
  json::Tree records = json::Tree::array();
  for (const Line& line : lines) {
    records.push_back(
        json::Tree{{"timeUnixNano",
                    std::to_string(static_cast<std::uint64_t>(std::max<std::int64_t>(line.time_ms, 0)) * 1'000'000)},
                   {"severityNumber", 9},
                   {"severityText", "INFO"},
                   {"body", text_value(line.text)},
                   {"attributes", attributes_of(log, line)}});
  }
  json::Tree scope = {{"scope", {{"name", "korvale.audit"}}}, {"logRecords", std::move(records)}};
  return json::Tree{{"resourceLogs", json::Tree::array({json::Tree{{"resource", {{"attributes", std::move(resource)}}},
                                                                   {"scopeLogs", json::Tree::array({scope})}}})}};
}

}  // namespace

std::optional<std::string> machine_name(const char* computer_name, const char* host_name) {
  for (const char* value : {computer_name, host_name}) {
    if (value == nullptr || !text::is_valid_utf8(value)) continue;
    const std::string_view text(value);
    // A chosen name that is blank is no name; the next variable is not asked.
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return std::nullopt;
    return std::string(text);
  }
  return std::nullopt;
}

void ExportWake::nudge() {
  {
    std::lock_guard held(mutex_);
    nudged_ = true;
  }
  changed_.notify_all();
}

bool ExportWake::wait(std::chrono::milliseconds limit, std::stop_token stop) {
  std::unique_lock held(mutex_);
  const bool nudged = changed_.wait_for(held, stop, limit, [this] { return nudged_; });
  nudged_ = false;
  return nudged;
}

void ExportWake::pause(std::chrono::milliseconds limit, std::stop_token stop) {
  std::unique_lock held(mutex_);
  (void)changed_.wait_for(held, stop, limit, [] { return false; });
}

std::expected<std::size_t, std::string> export_pending(const account::Client& client, const ExportIdentity& identity,
                                                       const entitlement::managed::AuditExport& target,
                                                       const std::filesystem::path& state_root) {
  const std::vector<std::pair<std::string, std::string>> headers(target.headers.begin(), target.headers.end());
  const std::filesystem::path folder = ::audit::audit_folder(state_root);
  std::size_t posted = 0;
  for (const ::audit::Log& log : ::audit::logs(state_root)) {
    const std::vector<Line> lines = records_of(folder / log.file);
    if (lines.empty()) continue;
    const std::uint64_t done = progress_of(folder / log.progress_file, lines.back().seq);
    auto next = std::ranges::find_if(lines, [done](const Line& l) { return l.seq > done; });
    while (next != lines.end()) {
      const auto count = std::min<std::size_t>(kBatch, static_cast<std::size_t>(lines.end() - next));
      const std::span<const Line> batch(&*next, count);
      if (!batch.back().chain_break.empty()) {
        diag::warn(kTarget, "audit records sent marked: their log's chain is broken",
                   {{"log", log.id}, {"break", batch.back().chain_break}});
      }
      if (auto sent = client.post_json_to_url(target.otlp_logs_url, headers, body_of(identity, log, batch)); !sent) {
        return std::unexpected(sent.error().message());
      }
      // Saved before the next batch goes, so a stop here repeats nothing.
      if (auto saved = sys::write_private(folder / log.progress_file, std::to_string(batch.back().seq) + "\n");
          !saved) {
        return std::unexpected(saved.error().text());
      }
      posted += count;
      next += static_cast<std::ptrdiff_t>(count);
    }
  }
  return posted;
}

void run_export(ExportIdentity identity, entitlement::managed::AuditExport target, std::filesystem::path state_root,
                std::shared_ptr<ExportWake> wake, std::stop_token stop) {
  using namespace std::chrono_literals;
  const account::Client client = account::Client::with_redirects("", identity.version, 0);
  std::chrono::milliseconds backoff = 1min;
  while (!stop.stop_requested()) {
    auto done = export_pending(client, identity, target, state_root);
    if (done) {
      backoff = 1min;
      wake->wait(1min, stop);
      continue;
    }
    diag::warn(kTarget, "audit export failed", {{"error", done.error()}});
    // A nudge does not cut a back-off short: the collector is the one away.
    wake->pause(backoff, stop);
    backoff = std::min<std::chrono::milliseconds>(backoff * 2, 1h);
  }
}

std::expected<std::jthread, std::string> start_export(ExportIdentity identity, entitlement::managed::AuditExport target,
                                                      std::filesystem::path state_root,
                                                      std::shared_ptr<ExportWake> wake) {
  try {
    return std::jthread([identity = std::move(identity), target = std::move(target), root = std::move(state_root),
                         wake = std::move(wake)](std::stop_token stop) mutable {
      sys::set_thread_name("audit-export");
      run_export(std::move(identity), std::move(target), std::move(root), std::move(wake), stop);
    });
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace korvale_desktop::desk::audit
