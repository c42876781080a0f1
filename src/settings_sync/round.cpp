#include "settings_sync/round.h"

#include <fcntl.h>

#include <optional>
#include <set>

#include <fmt/format.h>

#include "diag/logging.h"
#include "platform/sys/atomic_file.h"
#include "platform/sys/fd.h"
#include "platform/sys/flock.h"
#include "settings_sync/backups.h"
#include "settings_sync/documents.h"
#include "settings_sync/local_files.h"
#include "settings_sync/local_writes.h"
#include "settings_sync/sync_state.h"

namespace account::sync {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "account::sync";

using Failure = std::unexpected<SyncError>;

// Held for the whole round: the lock belongs to this open file, so it keeps
// out other threads of this process as well as other processes, and the
// system lets go of it however the holder ends.
std::expected<sys::Fd, SyncError> lock_state(const fs::path& state_dir) {
  std::error_code ec;
  fs::create_directories(state_dir, ec);
  sys::Fd fd(::open((state_dir / kLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd.valid()) return Failure(SyncError::local(sys::Error::last().text()));
  if (auto held = sys::flock_exclusive(fd.get()); !held) return Failure(SyncError::local(held.error().text()));
  return fd;
}

std::string state_text(const fs::path& state_dir) {
  auto text = read_whole(state_dir / kStateFile);
  return text ? std::move(*text) : std::string();
}

bool is_arrangement(std::string_view name) { return name.starts_with(kArrangementPrefix); }

}  // namespace

std::string unopened_reason(std::string_view name) {
  return fmt::format(
      "{} could not be opened with this computer's sync code: it was changed on its way, or another computer seals "
      "with a different code. It is asked for again each round",
      name);
}

std::string older_reason(std::string_view name) {
  return fmt::format("the service sent a version of {} older than the one this computer has; it was not written", name);
}

namespace {

class Round {
 public:
  Round(const Client& client, std::string_view session, const fs::path& state_dir, const SyncKey& key,
        std::uint64_t now_ms, const RoundOptions& options)
      : client_(client), session_(session), dir_(state_dir), key_(key), now_(now_ms), options_(options) {}

  std::expected<Report, SyncError> run() {
    state_ = read_state(state_text(dir_));
    auto listing = client_.sync_list(session_, state_.cursor);
    if (!listing) return Failure(SyncError::account(std::move(listing.error())));
    for (const RemoteDoc& doc : listing->docs) {
      if (auto applied = apply(doc); !applied) return Failure(std::move(applied.error()));
    }
    // A document that did not open is listed again next round.
    if (!ask_again_) state_.cursor = listing->cursor;
    const auto listed = local_files(dir_);
    if (!listed) {
      return Failure(
          SyncError::local(fmt::format("the arrangements could not be listed: {}", listed.error().message())));
    }
    const auto& files = *listed;
    for (const auto& [name, path] : files) {
      if (refused_.contains(name)) continue;
      if (auto sent = upload(name, path); !sent) return Failure(std::move(sent.error()));
    }
    if (auto sent = upload_deletions(files); !sent) return Failure(std::move(sent.error()));
    if (auto written = sys::write_private(dir_ / kStateFile, write_state(state_)); !written) {
      return Failure(SyncError::local(written.error().text()));
    }
    return std::move(report_);
  }

 private:
  const Agreed* agreed(const std::string& name) const {
    auto it = state_.docs.find(name);
    return it == state_.docs.end() ? nullptr : &it->second;
  }

  // A listed document left as it is this round, said in the report and
  // the log.
  void refuse(const std::string& name, std::string reason) {
    diag::warn(kTarget, "settings sync refused a document", {{"document", name}, {"reason", reason}});
    refused_.insert(name);
    report_.refused.push_back({name, std::move(reason)});
  }

  // Looks at the local file before the round replaces or removes it: a
  // version that is not the incoming one is copied aside first. False:
  // leave this file alone this round.
  std::expected<bool, SyncError> guard(const std::string& name, const fs::path& path,
                                       const std::optional<std::string>& incoming) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (status.type() == fs::file_type::not_found) return true;
    if (status.type() != fs::file_type::regular) {
      diag::warn(kTarget, "settings sync left a document alone: its file is not a regular file", {{"document", name}});
      return false;
    }
    auto bytes = read_whole(path);
    if (!bytes) {
      if (!is_arrangement(name)) return Failure(io(bytes.error()));
      diag::warn(kTarget, "settings sync left a document alone",
                 {{"document", name}, {"error", sys::Error::from(bytes.error()).text()}});
      return false;
    }
    const std::string local = hash(*bytes);
    if (incoming && hash(*incoming) == local) return true;
    // Even an agreed version is copied: the service chose what replaces it.
    const Agreed* agreement = agreed(name);
    const bool was_agreed = agreement && agreement->hash == local;
    auto kept = was_agreed ? keep_aside(dir_, name, "agreed", now_, *bytes, kAgreedCopies)
                           : keep_aside(dir_, name, "local", now_, *bytes);
    if (!kept) return Failure(std::move(kept.error()));
    diag::info(kTarget, "settings sync kept this computer's version aside before replacing it",
               {{"document", name}, {"copy", *kept}});
    // Only a change of this computer's that lost is offered back; an agreed
    // version's copy is there against a service that lists an older one.
    if (!was_agreed) report_.kept.push_back({name, *kept});
    return true;
  }

  std::expected<void, SyncError> apply(const RemoteDoc& doc) {
    const auto path = path_for(dir_, doc.name);
    if (!path) return {};
    const Agreed* agreement = agreed(doc.name);
    std::error_code ec;
    const bool exists = fs::exists(*path, ec);
    const std::uint64_t local = agreement ? agreement->updated_ms : exists ? modified_ms(*path) : 0;
    if (agreement && local >= doc.updated_ms) return {};

    if (doc.blob.empty()) {
      if (exists) {
        // Without an agreement a file newer than the deletion was made
        // after it: it stays and goes up as a local change.
        if (!agreement && local > doc.updated_ms) return {};
        auto turn = LocalWrites::take();
        auto go = guard(doc.name, *path, std::nullopt);
        if (!go) return Failure(std::move(go.error()));
        if (!*go) return {};
        if (!fs::remove(*path, ec) && ec) return Failure(io(ec));
        turn.wrote();
        report_.removed.push_back(doc.name);
      }
      state_.docs[doc.name] = Agreed{"", doc.updated_ms};
      return {};
    }

    auto opened = key_.open_stamped(doc.name, doc.blob, now_);
    if (!opened) {
      refuse(doc.name, unopened_reason(doc.name));
      ask_again_ = true;
      return {};
    }
    const std::string& plaintext = opened->plaintext;
    // The stamp the service lists is its own word; the one sealed in is not.
    if (agreement && opened->stamp && *opened->stamp < agreement->updated_ms && hash(plaintext) != agreement->hash) {
      refuse(doc.name, older_reason(doc.name));
      return {};
    }
    if (!agreement && exists && local > doc.updated_ms) return {};
    if (options_.readable && !options_.readable(doc.name, plaintext)) {
      // A newer build's document: the store keeps what it reads, and the
      // copy waits where a person can find it.
      auto kept = keep_aside(dir_, doc.name, "remote", doc.updated_ms, plaintext);
      if (!kept) return Failure(std::move(kept.error()));
      diag::warn(kTarget, "settings sync kept a document aside: this version cannot read it",
                 {{"document", doc.name}, {"copy", *kept}});
      // The local version counts as seen at that stamp, so that it does not
      // go up over the newer one unless it is edited here.
      auto bytes = exists ? read_whole(*path) : std::expected<std::string, std::error_code>();
      state_.docs[doc.name] = Agreed{exists && bytes ? hash(*bytes) : "", doc.updated_ms};
      return {};
    }
    // A store's save waits for this file's check and write, and reads
    // the file again before its next edit.
    auto turn = LocalWrites::take();
    auto go = guard(doc.name, *path, plaintext);
    if (!go) return Failure(std::move(go.error()));
    if (!*go) return {};
    // Settings files are the user's alone, as their stores write them.
    if (auto written = sys::write_private(*path, plaintext); !written) {
      return Failure(SyncError::local(written.error().text()));
    }
    turn.wrote();
    state_.docs[doc.name] = Agreed{hash(plaintext), doc.updated_ms};
    report_.pulled.push_back(doc.name);
    return {};
  }

  std::expected<void, SyncError> upload(const std::string& name, const fs::path& path) {
    auto bytes = read_whole(path);
    if (!bytes) {
      // An arrangement entry that is a folder or cannot be read must not
      // stop every round until someone removes it.
      if (!is_arrangement(name)) return Failure(io(bytes.error()));
      diag::warn(kTarget, "settings sync skipped a document",
                 {{"document", name}, {"error", sys::Error::from(bytes.error()).text()}});
      return {};
    }
    const std::string digest = hash(*bytes);
    if (const Agreed* agreement = agreed(name); agreement && agreement->hash == digest) return {};
    auto blob = key_.seal(name, *bytes, now_);
    if (!blob) return Failure(std::move(blob.error()));
    auto stored = client_.sync_put(session_, name, now_, *blob);
    if (!stored) return Failure(SyncError::account(std::move(stored.error())));
    if (stored->updated_ms == now_) {
      state_.docs[name] = Agreed{digest, now_};
      report_.pushed.push_back(name);
    }
    return {};
  }

  std::expected<void, SyncError> upload_deletions(const std::map<std::string, fs::path>& files) {
    std::vector<std::string> gone;
    for (const auto& [name, agreement] : state_.docs) {
      if (!agreement.hash.empty() && is_arrangement(name) && !files.contains(name) && !refused_.contains(name)) {
        gone.push_back(name);
      }
    }
    for (const std::string& name : gone) {
      auto stored = client_.sync_put(session_, name, now_, "");
      if (!stored) return Failure(SyncError::account(std::move(stored.error())));
      if (stored->updated_ms == now_) {
        state_.docs[name] = Agreed{"", now_};
        report_.pushed.push_back(name);
      }
    }
    return {};
  }

  const Client& client_;
  std::string_view session_;
  const fs::path& dir_;
  const SyncKey& key_;
  std::uint64_t now_;
  const RoundOptions& options_;
  SyncState state_;
  Report report_;
  std::set<std::string> refused_;
  bool ask_again_ = false;
};

}  // namespace

std::expected<Report, SyncError> run_once(const Client& client, std::string_view session, const fs::path& state_dir,
                                          const SyncKey& key, std::uint64_t now_ms, const RoundOptions& options) {
  auto lock = lock_state(state_dir);
  if (!lock) return Failure(std::move(lock.error()));
  const std::uint64_t stamp = options.clock ? options.clock() : now_ms;
  return Round(client, session, state_dir, key, stamp, options).run();
}

}  // namespace account::sync
