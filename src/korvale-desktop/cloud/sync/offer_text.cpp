/*
 * Puts offers, notices and results of the sync sheet into sentences for the person. An offer's
 * line is built from two halves, what the kept version is and what taking it does, and both branch
 * on whether it was refused, whether it is a deletion and whether single entries are named. The
 * wording of changes comes from the preview worked out beforehand, so these functions read no
 * files and decide nothing about the merge. Many pieces are fragments that are joined without
 * separators, so their leading spaces, capitals and full stops matter.
 */
#include "korvale-desktop/cloud/sync/offer_text.h"

#include <cctype>
#include <ctime>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace korvale_desktop::cloud::sync {
namespace {

using settings_sync::KeptAside;
using settings_sync::Verdict;

// What became of the kept version, in the person's words: where it lies
// is Korvale's business.
constexpr std::string_view kKeptUnused = "It was kept aside, not used.";
// A fragment with no capital or full stop, since it goes inside parentheses.
constexpr std::string_view kYoursKept = "your own version is kept";

// Gives "Alpha, Beta" for two entries and nothing for none, so callers check for an empty list
// before building a sentence around it.
std::string named(const std::vector<settings_sync::Entry>& entries) {
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.name);
  return fmt::format("{}", fmt::join(names, ", "));
}

// Both results fit after "a version": "a version sealed 2024-01-05 09:30" or "a version with no
// date".
std::string sealed_at(std::optional<std::uint64_t> ms) {
  return ms ? fmt::format("sealed {}", when_text(*ms)) : std::string("with no date");
}

// What a refused version or deletion is.
std::string refused_what(const KeptAside& kept) {
  // `kept.refused` must be set, as it is dereferenced below; `what_it_is` checks it before
  // calling.
  const std::string settings = settings_of(kept.name);
  const Verdict verdict = *kept.refused;
  if (kept.deletion) {
    switch (verdict) {
      case Verdict::Disagrees:
        return fmt::format("{}: the service lists a deletion {}, but under another time.", settings,
                           sealed_at(kept.sealed_ms));
      case Verdict::Ahead:
        return fmt::format(
            "{}: the service lists it as deleted more than a day from now, and no computer of yours sealed that "
            "deletion.",
            settings);
      default:
        return fmt::format(
            "{}: the service lists it as deleted, but no computer of yours sealed that deletion (an older Korvale "
            "deletes so, and so could the service itself).",
            settings);
    }
  }
  switch (verdict) {
    // The "newer than" clause needs an agreed time and a sealing time above it; equal times leave
    // it out.
    case Verdict::Disagrees:
      // Weighed after the seal: it is not older than the one agreed here.
      return fmt::format("{}: the service sent a version {}{}, but listed it under another time. {}",
                         settings, sealed_at(kept.sealed_ms),
                         kept.agreed_ms && kept.sealed_ms > kept.agreed_ms
                             ? fmt::format(", newer than the one this computer has ({})", sealed_at(kept.agreed_ms))
                             : std::string(),
                         kKeptUnused);
    // This is the case where taking the version loses work, so the sentence says so. The agreed
    // date is left out when there is none.
    case Verdict::Older:
      return fmt::format(
          "{}: the service sent a version {}, older than the one this computer has{}. It was kept aside, not used; "
          "taking it puts back what was changed after it.",
          settings, sealed_at(kept.sealed_ms),
          kept.agreed_ms ? fmt::format(" ({})", sealed_at(kept.agreed_ms)) : std::string());
    case Verdict::Ahead:
      return fmt::format(
          "{}: the service sent a version with no date, listed as made more than a day from now. It was kept aside, "
          "not used; it may be older than this computer's.",
          settings);
    default:
      return fmt::format(
          "{}: the service sent a version with no date. {} An older Korvale seals so, and the service can send an old "
          "version again: it may be older than this computer's.",
          settings, kKeptUnused);
  }
}

// The refused case comes first because the two sentences after it speak of this computer's own
// change being replaced, which is not what a refusal is about.
std::string what_it_is(const KeptAside& kept) {
  if (kept.refused) return refused_what(kept);
  if (!kept.entries.empty()) {
    return fmt::format("{}: another computer brought its change back over this computer's {} ({}).",
                       settings_of(kept.name), named(kept.entries), kYoursKept);
  }
  return fmt::format("{}: another computer's version replaced this computer's change ({}).", settings_of(kept.name),
                     kYoursKept);
}

// Each sentence here begins with a space, because the text is appended straight to that of
// `what_it_is`.
std::string what_taking_does(const Offer& offer) {
  const KeptAside& kept = offer.kept;
  const Preview& preview = offer.preview;
  // Must come before the rest: a preview that cannot be taken has no label, and its changes may
  // not have been worked out.
  if (preview.cannot) {
    return fmt::format(" It cannot be {}: {}.", kept.refused ? "taken" : "brought back", *preview.cannot);
  }
  if (kept.deletion) {
    return fmt::format(
        " Delete it here removes it from this computer, and the next round from your other computers: {}.{}",
        said(preview.changes),
        preview.changed_since ? " It was changed here after the deletion came, and that goes too." : "");
  }
  // `take_label` is empty just when `cannot` is set, and that case has returned above, so the
  // fallback is not reached.
  std::string out = fmt::format(" {}: {}.", take_label(offer).value_or(""), said(preview.changes));
  if (preview.removed_since) out += " The file was removed here since; this makes it again.";
  if (!preview.left.empty()) {
    // One entry gives "Alpha changed here since and stays as it is now"; two give "Alpha, Beta
    // changed here since and stay as they are now".
    out += fmt::format(" {} changed here since and stay{} as {} now.", named(preview.left),
                       preview.left.size() == 1 ? "s" : "", preview.left.size() == 1 ? "it is" : "they are");
  }
  // The kept version wins in both cases, but whose it is differs: a refused version goes over this
  // computer's entries, while this computer's own change goes over the other computer's.
  if (!preview.both_changed.empty()) {
    out += kept.refused ? fmt::format(
                              " This computer changed {} too: the version's goes over it, and this computer's "
                              "version is kept aside.",
                              named(preview.both_changed))
                        : fmt::format(
                              " Both computers changed {}: this computer's goes over the other's, and the "
                              "other computer is told.",
                              named(preview.both_changed));
  }
  return out + " The next round sends it to your other computers.";
}

// Why a refused version or deletion was not taken, short.
std::string_view refused_why(Verdict verdict, bool deletion) {
  // The reasons are fragments for the parentheses in `replaced_notice`. There is no default, so a
  // compiler that checks enum switches can point out a verdict added later. Take and Pass give no
  // reason for a refusal and yield an empty text.
  switch (verdict) {
    case Verdict::Unsealed:
      return deletion ? "no computer of yours sealed it"
                      : "it carries no date, as an older Korvale seals, and may be older than this computer's";
    case Verdict::Disagrees:
      return "the service listed it under another time than the one sealed in it";
    case Verdict::Older:
      return "it was sealed before the version this computer has";
    case Verdict::Ahead:
      return "the service listed it as made more than a day from now";
    case Verdict::Take:
    case Verdict::Pass:
      break;
  }
  return "";
}

}  // namespace

// For an arrangement the part after the colon is its name: "arrangement:pair" becomes "Arrangement
// pair". Without a colon `find` gives npos, and adding 1 wraps to 0, so the whole document name is
// used.
std::string settings_of(std::string_view document) {
  if (document == "agent-accounts") return "Agent accounts";
  if (document == "agent-caps") return "Concurrency caps";
  if (document == "agent-roles") return "Roles";
  return fmt::format("Arrangement {}", document.substr(document.find(':') + 1));
}

// Replaces the document's internal name wherever it stands as a whole word, copying the text
// between matches unchanged.
std::string in_user_words(std::string_view text, std::string_view document) {
  // An empty name would match at every position of the text.
  if (document.empty()) return std::string(text);
  // A neighbour of this kind means the match is part of a longer name: "arrangement:pair" is left
  // alone inside "arrangement:pair-2". The cast is needed because `isalnum` is undefined for
  // negative char values.
  const auto part_of_name = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':';
  };
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = text.find(document); at != std::string_view::npos; at = text.find(document, at + 1)) {
    const std::size_t end = at + document.size();
    // `from` is the end of the last replacement. The search moves on by one character, so a match
    // that starts inside text already replaced has to be skipped.
    if (at < from || (at > 0 && part_of_name(text[at - 1])) || (end < text.size() && part_of_name(text[end]))) {
      continue;
    }
    std::string name = settings_of(document);
    // Inside a sentence the settings are named as any other words are.
    if (at > 0 && !name.empty()) name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    // The name at the very start of the text keeps its capital; further in, "could not read
    // agent-roles" becomes "could not read roles".
    out.append(text.substr(from, at - from)).append(name);
    from = end;
  }
  // Adds what follows the last replacement, which is the whole text when nothing matched.
  return out.append(text.substr(from));
}

// Shows local time to the minute; seconds and milliseconds are dropped. `tm_year` counts from 1900
// and `tm_mon` from 0, so 124 and 0 print as 2024-01. A time the calendar conversion cannot
// represent is shown as the raw count instead of failing.
std::string when_text(std::uint64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  if (::localtime_r(&seconds, &local) == nullptr) return fmt::format("{} ms after 1970", ms);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                     local.tm_hour, local.tm_min);
}

std::string offer_line(const Offer& offer) { return what_it_is(offer.kept) + what_taking_does(offer); }

std::string offer_what(const Offer& offer) { return what_it_is(offer.kept); }

// `what_taking_does` opens its sentence with this same label, so a change of wording here changes
// the explanation too. Having no label means the offer cannot be taken.
std::optional<std::string> take_label(const Offer& offer) {
  if (offer.preview.cannot) return std::nullopt;
  if (!offer.kept.refused) return "Bring mine back";
  return offer.kept.deletion ? "Delete it here" : "Take it";
}

std::string replaced_notice(const KeptAside& kept) {
  // A sheet of one document need not say which; the caps share their
  // panel, and the library holds many.
  const bool own_sheet = kept.name == "agent-roles" || kept.name == "agent-accounts";
  // The prefix ends in the article so that the sentences below can continue it: "A" or
  // "Concurrency caps: a" is followed by " version" or by "nother computer", which makes "Another"
  // or "another".
  const std::string which = own_sheet ? std::string("A") : fmt::format("{}: a", settings_of(kept.name));
  if (kept.refused && kept.deletion) {
    return fmt::format(
        "{} deletion the service lists was not taken ({}); the file stays here. Sync settings shows what deleting it "
        "here would remove.",
        which, refused_why(*kept.refused, true));
  }
  if (kept.refused) {
    return fmt::format(
        "{} version the service sent was not taken ({}). It was kept aside, not used; Sync settings shows what "
        "taking it changes.",
        which, refused_why(*kept.refused, false));
  }
  // Reached for this computer's own changes alone, as both refused kinds have returned. Named
  // entries mean that just those were overwritten, not the whole change.
  if (!kept.entries.empty()) {
    return fmt::format(
        "{}nother computer brought its own change back over this computer's {}. Your own version is kept; Sync "
        "settings brings it back.",
        which, named(kept.entries));
  }
  return fmt::format(
      "{}nother computer's version replaced the change made here before it was synced. Your own version is kept; "
      "Sync settings brings it back.",
      which);
}

// Describes a take that has already happened, so it uses the offer's preview as it was when
// pressed, not the file as it is afterwards.
std::string taken_text(const Offer& offer, const Taken& taken) {
  const KeptAside& kept = offer.kept;
  const Preview& preview = offer.preview;
  // Starts with a space and may be empty, so it can follow the full stop of either refused
  // sentence.
  const std::string here =
      taken.kept_here ? std::string(" A copy of what this computer had before is kept.") : std::string();
  if (kept.refused && kept.deletion) {
    return fmt::format("Deleted here; the next round sends the deletion to your other computers.{}", here);
  }
  if (kept.refused) {
    return fmt::format("Taken here ({}); the next round sends it to your other computers.{}", said(preview.changes),
                       here);
  }
  // Left without a full stop, because one ending continues it with a semicolon and the other
  // closes it before naming the entries both computers changed.
  const std::string what = kept.entries.empty() ? "This computer's change is back, with the other computer's kept"
                                                : fmt::format("This computer's {} is back", named(kept.entries));
  if (preview.both_changed.empty()) return fmt::format("{}; the next round sends it to your other computers.", what);
  return fmt::format(
      "{}. Both computers changed {}: this computer's is kept there, and the other computer is told when the next "
      "round sends it.",
      what, named(preview.both_changed));
}

}  // namespace korvale_desktop::cloud::sync
