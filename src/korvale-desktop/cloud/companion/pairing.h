#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "audit/action.h"
#include "korvale-desktop/cloud/companion/companion.h"
#include "korvale-desktop/cloud/companion/pairing_error.h"
#include "korvale-desktop/desk/keychain_jobs/reply.h"

// Pairing a device and unpairing one, started from the companion sheet. The
// checks run on the caller's thread; the keychain work (store or delete the
// secret, connect or drop the relay client, save, audit) runs as a job on
// the companion's keychain worker, whose one answer the sheet waits for off
// the UI thread:
//
//   auto started = companion::pair(shared, audit);
//   if (auto* why = std::get_if<std::string>(&started)) show(*why);
//   else when_done(std::get<companion::PairReply>(std::move(started)));   // the link, or a PairingError
namespace korvale_desktop::cloud::companion {

inline constexpr std::string_view kNotLoaded = "the companion is not loaded";
inline constexpr std::string_view kPairingAlready = "A device is being paired already.";
inline constexpr std::string_view kTooMany = "At most 8 devices can be paired; unpair one first.";
inline constexpr std::string_view kUnpairingAlready = "It is being unpaired already.";

inline constexpr std::string_view kNoKeychainWorker = "the companion's keychain work is not running";

// Records companion_paired and companion_unpaired; may be empty.
using AuditSink = std::function<void(audit::Action)>;

// The pairing link on success, why the keychain work failed otherwise.
using PairReply = desk::keychain_jobs::Reply<std::expected<std::string, PairingError>>;
using UnpairReply = desk::keychain_jobs::Reply<std::expected<void, PairingError>>;

// An error text, or the job's reply. `shared` none: the companion was never
// made. The job runs on the companion's keychain worker (Options::worker).
std::variant<std::string, PairReply> pair(const std::shared_ptr<Shared>& shared, AuditSink audit);
std::variant<std::string, UnpairReply> unpair(const std::shared_ptr<Shared>& shared, const std::string& id,
                                              AuditSink audit);
// Flips whether the pairing's devices may type prompts (`was` is what the
// row showed), sends its devices a fresh state at the next tick, saves.
void set_allow_prompts(Shared& shared, const std::string& id, bool was);

}  // namespace korvale_desktop::cloud::companion
