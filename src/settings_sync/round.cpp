#include "settings_sync/round.h"

#include <fcntl.h>

#include <map>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "diag/logging.h"
#include "platform/errors/try.h"
#include "platform/sys/atomic_file.h"
#include "platform/sys/fd.h"
#include "platform/sys/flock.h"
#include "settings_sync/backups.h"
#include "settings_sync/documents.h"
#include "settings_sync/local_files.h"
#include "settings_sync/local_writes.h"
#include "settings_sync/notes.h"
#include "settings_sync/sync_state.h"
#include "settings_sync/weigh.h"

namespace settings_sync {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "settings_sync";

// Held for the whole round: the lock belongs to this open file, so it keeps
// out other threads of this process as well as other processes, and the
// system lets go of it however the holder ends.
std::expected<sys::Fd, SyncError> lock_state(const fs::path& state_dir) {
  std::error_code ec;
  fs::create_directories(state_dir, ec);
  sys::Fd fd(::open((state_dir / kLockFile).c_str(), O_RDWR | O_CLOEXEC | O_CREAT, 0600));
  if (!fd.valid()) return std::unexpected(SyncError::local(sys::Error::last()));
  TRY(sys::flock_exclusive(fd.get()));
  return fd;
}

std::string state_text(const fs::path& state_dir) {
  auto text = read_whole(state_dir / kStateFile);
  return text ? std::move(*text) : std::string();
}

bool is_arrangement(std::string_view name) { return name.starts_with(kArrangementPrefix); }

std::string tombstone_of(std::string_view name) { return fmt::format("{}{}", kDeletedPrefix, name); }

}  // namespace

std::string unopened_reason(std::string_view name) {
  return fmt::format(
      "{} could not be opened with this computer's sync code: it was changed on its way, or another computer seals "
      "with a different code. It is asked for again each round",
      name);
}

std::string older_reason(std::string_view name) { return refusal_reason(Verdict::Older, name, false); }

std::string untaken_reason(std::string_view name, Untaken answered) {
  const std::string_view held = [&] {
    switch (answered) {
      case Untaken::Older:
        return "it answered with an older version, one your computers sealed before this change";
      case Untaken::Unsealed:
        return "it answered with a version an older Korvale sealed, without the time it was made";
      case Untaken::OtherTime:
        return "it holds one under a time no computer of yours sealed";
      case Untaken::Later:
        return "it holds a later version, sealed on a computer whose clock runs ahead of this one's";
      case Untaken::Unopened:
        return "it holds one this computer's sync code does not open";
    }
    return "";
  }();
  return fmt::format("the service did not take this computer's version of {}: {}. It is sent again each round", name,
                     held);
}

namespace {

class Round {
 public:
  Round(const account::Client& client, std::string_view session, const fs::path& state_dir, const SyncKey& key,
        std::uint64_t now_ms, const RoundOptions& options)
      : client_(client), session_(session), dir_(state_dir), key_(key), now_(now_ms), options_(options) {}

  std::expected<Report, SyncError> run() {
    state_ = read_state(state_text(dir_), now_);
    const auto listing = TRY(client_.sync_list(session_, state_.cursor));
    note_deletion_seals(listing.docs);
    for (const account::RemoteDoc& doc : listing.docs) TRY(apply(doc));
    // A document that did not open is listed again next round.
    if (!ask_again_) state_.cursor = listing.cursor;
    const auto listed = local_files(dir_);
    if (!listed) {
      return std::unexpected(
          SyncError::local(fmt::format("the arrangements could not be listed: {}", listed.error().message())));
    }
    for (const auto& [name, path] : *listed) {
      if (!unread_.contains(name)) TRY(upload(name, path));
    }
    TRY(upload_deletions(*listed));
    TRY(send_notes());
    TRY(sys::write_private(dir_ / kStateFile, write_state(state_)));
    return std::move(report_);
  }

 private:
  const Agreed* agreed(const std::string& name) const {
    auto it = state_.docs.find(name);
    return it == state_.docs.end() ? nullptr : &it->second;
  }

  // The agreement becomes this version; what this computer last sent stays.
  void agree(const std::string& name, std::string hash, std::uint64_t number, std::optional<std::uint64_t> sealed) {
    Agreed& agreement = state_.docs[name];
    agreement = Agreed{std::move(hash), number, sealed, agreement.pushed_ms};
  }

  // The version agreed here that `kept` was made from or goes over, and
  // its sealed stamp, beside it.
  std::expected<void, SyncError> keep_base(KeptAside& kept, const Agreed* agreement) {
    if (!agreement) return {};
    kept.agreed_ms = agreement->sealed_ms;
    if (agreement->hash.empty()) return {};
    if (auto base = agreed_bytes(dir_, kept.name, agreement->hash)) {
      kept.base = TRY(keep_aside(dir_, kept.name, "base", now_, *base, kBaseCopies));
    }
    return {};
  }

  // The agreed bytes are only an aid to bringing a lost change back: a
  // copy that cannot be kept costs that aid, not the round.
  void keep_agreed_bytes(const std::string& name, std::string_view bytes) {
    if (auto kept = keep_agreed(dir_, name, bytes); !kept) {
      diag::warn(kTarget, "settings sync could not keep the agreed version",
                 {{"document", name}, {"error", kept.error().to_string()}});
    }
  }

  // A listed document left as it is this round, said in the report and
  // the log.
  void refuse(const std::string& name, std::string reason) {
    diag::warn(kTarget, "settings sync refused a document", {{"document", name}, {"reason", reason}});
    report_.refused.push_back({name, std::move(reason)});
  }
  // A blob that did not open: `name` is refused, and the next round asks
  // for `listed` again.
  std::expected<void, SyncError> unopened(const std::string& name, const std::string& listed) {
    ask_again_ = true;
    // Nothing goes up over what could not be read.
    unread_.insert(name);
    return refused(name, unopened_reason(listed));
  }
  std::expected<void, SyncError> refused(const std::string& name, std::string reason) {
    refuse(name, std::move(reason));
    return {};
  }

  // The sealed deletions this listing holds that open and agree with their
  // listed number, by the document they delete: a plain deletion listed at
  // that number is theirs, whichever comes first.
  void note_deletion_seals(const std::vector<account::RemoteDoc>& docs) {
    for (const account::RemoteDoc& doc : docs) {
      const auto target = spoken_of(doc.name, kDeletedPrefix);
      if (!target || doc.blob.empty()) continue;
      auto opened = key_.open_stamped(doc.name, doc.blob, now_);
      if (opened && opened->stamp == doc.updated_ms) sealed_deletions_[*target].insert(doc.updated_ms);
    }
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
      if (!is_arrangement(name)) return std::unexpected(SyncError::local(sys::Error::from(bytes.error())));
      diag::warn(kTarget, "settings sync left a document alone",
                 {{"document", name}, {"error", sys::Error::from(bytes.error()).text()}});
      return false;
    }
    const std::string local = hash(*bytes);
    if (incoming && hash(*incoming) == local) return true;
    const Agreed* agreement = agreed(name);
    if (agreement && agreement->hash == local) {
      // Even an agreed version is copied: the service chose what replaces it.
      const auto kept = TRY(keep_aside(dir_, name, "agreed", now_, *bytes, kAgreedCopies));
      diag::info(kTarget, "settings sync kept the agreed version aside before replacing it",
                 {{"document", name}, {"copy", kept}});
      return true;
    }
    // A change of this computer's that lost: offered back over what
    // replaces it, with the version it was made from when that is still
    // here.
    KeptAside kept{name, TRY(keep_aside(dir_, name, "local", now_, *bytes))};
    kept.over = incoming;
    TRY(keep_base(kept, agreement));
    diag::info(kTarget, "settings sync kept this computer's version aside before replacing it",
               {{"document", name}, {"copy", kept.copy}});
    report_.kept.push_back(std::move(kept));
    return true;
  }

  std::expected<void, SyncError> apply(const account::RemoteDoc& doc) {
    if (auto target = spoken_of(doc.name, kDeletedPrefix)) return apply_deletion_seal(doc, *target);
    if (auto target = spoken_of(doc.name, kReplacedPrefix)) return apply_note(doc, *target);
    const auto path = path_for(dir_, doc.name);
    if (!path) return {};
    if (doc.blob.empty()) return apply_plain_deletion(doc, *path);
    auto opened = key_.open_stamped(doc.name, doc.blob, now_);
    if (!opened) return unopened(doc.name, doc.name);
    const Listed listed{doc.updated_ms, opened->stamp, hash(opened->plaintext)};
    const Verdict verdict = weigh(agreed(doc.name), listed, now_);
    if (verdict == Verdict::Pass) return {};
    if (verdict != Verdict::Take) return hold(doc.name, *path, verdict, opened->plaintext, opened->stamp);
    return take_version(doc.name, *path, opened->plaintext, listed);
  }

  // A version or deletion (no bytes) that the guard refuses: it stays out,
  // and is kept aside for the person to take by hand, unless this computer
  // holds it already. `sealed` is the stamp sealed in it, when it carries
  // one. A deletion of a document with a file of its own is never offered:
  // no computer of the user's deletes one.
  std::expected<void, SyncError> hold(const std::string& name, const fs::path& path, Verdict verdict,
                                      const std::optional<std::string>& version, std::optional<std::uint64_t> sealed) {
    refuse(name, refusal_reason(verdict, name, !version));
    std::error_code ec;
    const bool exists = fs::is_regular_file(path, ec);
    std::optional<std::string> here;
    if (exists) {
      auto bytes = read_whole(path);
      if (!bytes) return {};
      here = std::move(*bytes);
    }
    KeptAside kept{.name = name,
                   .copy = {},
                   .base = std::nullopt,
                   .entries = {},
                   .refused = verdict,
                   .deletion = !version,
                   .over = here,
                   .sealed_ms = sealed,
                   .agreed_ms = std::nullopt};
    const Agreed* agreement = agreed(name);
    if (!version) {
      if (!here || !is_arrangement(name)) return {};
      if (agreement) kept.agreed_ms = agreement->sealed_ms;
    } else {
      if (agreement && agreement->hash == hash(*version)) return {};
      if (here && *here == *version) return {};
      // A service that lists refused versions again and again keeps only
      // the newest few here, and the same one once.
      kept.copy = TRY(keep_aside(dir_, name, "refused", now_, *version, kRefusedCopies));
      TRY(keep_base(kept, agreement));
    }
    diag::info(kTarget, "settings sync kept a refused version aside",
               {{"document", name}, {"copy", kept.copy}, {"deletion", kept.deletion ? "true" : "false"}});
    report_.kept.push_back(std::move(kept));
    return {};
  }

  std::expected<void, SyncError> take_version(const std::string& name, const fs::path& path,
                                              const std::string& plaintext, const Listed& listed) {
    const Agreed* agreement = agreed(name);
    std::error_code ec;
    const bool exists = fs::exists(path, ec);
    // Without an agreement a file newer than the listed version was made
    // after it: it stays and goes up as a local change.
    if (!agreement && exists && modified_ms(path) > listed.number) return {};
    if (options_.readable && !options_.readable(name, plaintext)) {
      // A newer build's document: the store keeps what it reads, and the
      // copy waits where a person can find it.
      const auto kept = TRY(keep_aside(dir_, name, "remote", listed.number, plaintext));
      diag::warn(kTarget, "settings sync kept a document aside: this version cannot read it",
                 {{"document", name}, {"copy", kept}});
      // The local version counts as seen at that stamp, so that it does not
      // go up over the newer one unless it is edited here.
      auto bytes = exists ? read_whole(path) : std::expected<std::string, std::error_code>();
      agree(name, exists && bytes ? hash(*bytes) : "", listed.number, listed.sealed);
      return {};
    }
    // A store's save waits for this file's check and write, and reads
    // the file again before its next edit.
    auto turn = LocalWrites::take();
    if (!TRY(guard(name, path, plaintext))) return {};
    // Settings files are the user's alone, as their stores write them.
    TRY(sys::write_private(path, plaintext));
    turn.wrote();
    agree(name, listed.hash, listed.number, listed.sealed);
    keep_agreed_bytes(name, plaintext);
    report_.pulled.push_back(name);
    return {};
  }

  // A deletion the service lists alone: taken on its word only for a
  // document never agreed in sealed form, or when its sealed deletion is
  // listed too.
  std::expected<void, SyncError> apply_plain_deletion(const account::RemoteDoc& doc, const fs::path& path) {
    if (auto seals = sealed_deletions_.find(doc.name);
        seals != sealed_deletions_.end() && seals->second.contains(doc.updated_ms)) {
      return {};
    }
    const Listed listed{doc.updated_ms, std::nullopt, ""};
    const Verdict verdict = weigh(agreed(doc.name), listed, now_);
    if (verdict == Verdict::Pass) return {};
    if (verdict != Verdict::Take) return hold(doc.name, path, verdict, std::nullopt, std::nullopt);
    return take_deletion(doc.name, path, listed);
  }

  std::expected<void, SyncError> apply_deletion_seal(const account::RemoteDoc& doc, const std::string& name) {
    if (doc.blob.empty()) return {};
    auto opened = key_.open_stamped(doc.name, doc.blob, now_);
    if (!opened) return unopened(name, doc.name);
    const Listed listed{doc.updated_ms, opened->stamp, ""};
    const Verdict verdict = weigh(agreed(name), listed, now_);
    // The service holds a document's last sealed deletion beside its later
    // versions, so an older one is no news.
    if (verdict == Verdict::Pass || verdict == Verdict::Older) return {};
    if (verdict != Verdict::Take) return hold(name, *path_for(dir_, name), verdict, std::nullopt, opened->stamp);
    return take_deletion(name, *path_for(dir_, name), listed);
  }

  std::expected<void, SyncError> take_deletion(const std::string& name, const fs::path& path, const Listed& listed) {
    std::error_code ec;
    if (fs::exists(path, ec)) {
      // Without an agreement a file newer than the deletion was made after
      // it: it stays and goes up as a local change.
      if (!agreed(name) && modified_ms(path) > listed.number) return {};
      auto turn = LocalWrites::take();
      if (!TRY(guard(name, path, std::nullopt))) return {};
      if (!fs::remove(path, ec) && ec) return std::unexpected(SyncError::local(sys::Error::from(ec)));
      turn.wrote();
      report_.removed.push_back(name);
    }
    agree(name, "", listed.number, listed.sealed);
    forget_agreed(dir_, name);
    return {};
  }

  // A note that a version brought back elsewhere replaced entries of one
  // this computer sent: that version is kept aside here and offered back.
  std::expected<void, SyncError> apply_note(const account::RemoteDoc& doc, const std::string& name) {
    if (doc.blob.empty()) return {};
    auto opened = key_.open_stamped(doc.name, doc.blob, now_);
    if (!opened) return unopened(name, doc.name);
    const Listed listed{doc.updated_ms, opened->stamp, hash(opened->plaintext)};
    if (!listed.sealed || weigh(agreed(doc.name), listed, now_) != Verdict::Take) return {};
    agree(doc.name, listed.hash, listed.number, listed.sealed);
    const auto note = read_note(opened->plaintext);
    const Agreed* sent = agreed(name);
    if (!note || !sent || sent->pushed_ms != note->over) return {};
    KeptAside kept{name, TRY(keep_aside(dir_, name, "local", now_, note->version))};
    kept.entries = note->entries;
    kept.agreed_ms = sent->sealed_ms;
    if (auto here = read_whole(*path_for(dir_, name))) kept.over = std::move(*here);
    diag::info(kTarget, "another computer brought its change back over entries this computer sent",
               {{"document", name}, {"copy", kept.copy}});
    report_.kept.push_back(std::move(kept));
    return {};
  }

  std::expected<void, SyncError> upload(const std::string& name, const fs::path& path) {
    auto bytes = read_whole(path);
    if (!bytes) {
      // An arrangement entry that is a folder or cannot be read must not
      // stop every round until someone removes it.
      if (!is_arrangement(name)) return std::unexpected(SyncError::local(sys::Error::from(bytes.error())));
      diag::warn(kTarget, "settings sync skipped a document",
                 {{"document", name}, {"error", sys::Error::from(bytes.error()).text()}});
      return {};
    }
    const std::string digest = hash(*bytes);
    if (const Agreed* agreement = agreed(name); agreement && agreement->hash == digest) return {};
    const auto blob = TRY(key_.seal(name, *bytes, now_));
    const auto stored = TRY(client_.sync_put(session_, name, now_, blob));
    if (stored.updated_ms == now_) {
      state_.docs[name] = Agreed{digest, now_, now_, now_};
      keep_agreed_bytes(name, *bytes);
      report_.pushed.push_back(name);
    } else if (const auto answered = untaken(name, stored)) {
      // Not a later version of the user's that the next round brings: the
      // service keeps this computer's changes out.
      refuse(name, untaken_reason(name, *answered));
    }
    return {};
  }

  // What the service answered an upload it did not take with; none for a
  // later version the next round takes as it would take it listed (a
  // deletion is weighed when it is listed).
  std::optional<Untaken> untaken(const std::string& name, const account::RemoteDoc& doc) const {
    if (doc.blob.empty()) return std::nullopt;
    auto opened = key_.open_stamped(name, doc.blob, now_);
    if (!opened) return Untaken::Unopened;
    const Listed listed{doc.updated_ms, opened->stamp, hash(opened->plaintext)};
    if (doc.updated_ms > now_ && weigh(agreed(name), listed, now_) == Verdict::Take) return std::nullopt;
    if (!opened->stamp) return Untaken::Unsealed;
    if (*opened->stamp != doc.updated_ms) return Untaken::OtherTime;
    if (doc.updated_ms < now_) return Untaken::Older;
    return Untaken::Later;
  }

  // Each goes up as its sealed deletion, then as the plain deletion older
  // builds read; agreed once the service has taken both.
  std::expected<void, SyncError> upload_deletions(const std::map<std::string, fs::path>& files) {
    std::vector<std::string> gone;
    for (const auto& [name, agreement] : state_.docs) {
      if (!agreement.hash.empty() && is_arrangement(name) && !files.contains(name) && !unread_.contains(name)) {
        gone.push_back(name);
      }
    }
    for (const std::string& name : gone) {
      const std::string seal_name = tombstone_of(name);
      const auto seal = TRY(key_.seal(seal_name, "", now_));
      if (TRY(client_.sync_put(session_, seal_name, now_, seal)).updated_ms != now_) continue;
      if (TRY(client_.sync_put(session_, name, now_, "")).updated_ms != now_) continue;
      state_.docs[name] = Agreed{"", now_, now_, now_};
      forget_agreed(dir_, name);
      report_.pushed.push_back(name);
    }
    return {};
  }

  // The notes left for versions brought back here: each goes up once its
  // version is agreed as this computer's, waits while that version is still
  // only in the file, and goes when another version took its place.
  std::expected<void, SyncError> send_notes() {
    std::error_code ec;
    std::vector<fs::path> files;
    for (fs::directory_iterator it(dir_ / kNotesFolder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      files.push_back(it->path());
    }
    for (const fs::path& file : files) {
      std::optional<PendingNote> pending;
      bool send = false;
      {
        // A bring-back writes its note and its file in one turn.
        auto turn = LocalWrites::take();
        auto text = read_whole(file);
        if (text) pending = read_pending(*text);
        const Agreed* agreement = pending ? agreed(pending->name) : nullptr;
        send = agreement && agreement->hash == pending->merged && agreement->pushed_ms &&
               agreement->sealed_ms == agreement->pushed_ms;
        if (!send && pending) {
          auto now_there = read_whole(*path_for(dir_, pending->name));
          if (now_there && hash(*now_there) == pending->merged) continue;
        }
      }
      if (send) {
        const std::string note_name = fmt::format("{}{}", kReplacedPrefix, pending->name);
        const std::string note = write_note(pending->note);
        const auto blob = TRY(key_.seal(note_name, note, now_));
        // Its own echo is no news here.
        if (TRY(client_.sync_put(session_, note_name, now_, blob)).updated_ms == now_) {
          state_.docs[note_name] = Agreed{hash(note), now_, now_, now_};
        }
      }
      fs::remove(file, ec);
    }
    return {};
  }

  const account::Client& client_;
  std::string_view session_;
  const fs::path& dir_;
  const SyncKey& key_;
  std::uint64_t now_;
  const RoundOptions& options_;
  SyncState state_;
  Report report_;
  std::set<std::string> unread_;
  std::map<std::string, std::set<std::uint64_t>> sealed_deletions_;
  bool ask_again_ = false;
};

}  // namespace

std::expected<Report, SyncError> run_once(const account::Client& client, std::string_view session, const fs::path& state_dir,
                                          const SyncKey& key, std::uint64_t now_ms, const RoundOptions& options) {
  const auto lock = TRY(lock_state(state_dir));
  const std::uint64_t stamp = options.clock ? options.clock() : now_ms;
  return Round(client, session, state_dir, key, stamp, options).run();
}

}  // namespace settings_sync
