// What the file-node operations make of every kind of host answer: the
// waiting itself (no answer, a closed channel, a refusal) and the mapping
// of each reply onto a result or the sentence the user sees.
#include "korvale-desktop/canvas/file_nodes/answer.h"

#include <gtest/gtest.h>

namespace korvale_desktop::canvas::file_nodes {
namespace {

using namespace std::chrono_literals;
namespace rep = host_wire::files::reply;

// Wraps a reply the way answer() returns it, so the *_of functions can be tested without a
// channel.
Answer replied(host_wire::files::Reply reply) { return std::optional<host_wire::files::Reply>(std::move(reply)); }
// A successful answer with nothing in it, which is different from an error: the *_of functions
// turn it into TooOld.
const Answer kNoService = std::optional<host_wire::files::Reply>{};
const Error kUnanswered{Error::Kind::NoAnswer, std::string(kNoAnswer)};

// Each block makes its own receiver, because answer() takes it over and it yields one value only.
TEST(FileNodesAnswer, WaitingGivesTheReplyOrSaysWhyThereIsNone) {
  {
    Receiver reply;
    // The sender is held until the block ends, so the 10 ms run out. Were it dropped first, the
    // result would be NotConnected.
    auto sender = reply.sender();
    EXPECT_EQ(answer(std::move(reply), 10ms), Answer(std::unexpected(kUnanswered)));
  }
  {
    Receiver reply;
    { auto dropped = reply.sender(); }
    // The sender was dropped without sending, which must read as a lost connection and not as a
    // timeout.
    EXPECT_EQ(answer(std::move(reply), 5s),
              Answer(std::unexpected(Error{Error::Kind::NotConnected, std::string(kNotConnected)})));
  }
  {
    Receiver reply;
    // The sender is a temporary and gone after this line, but the value it sent still reaches the
    // wait below. The refusal arrives as a normal reply and leaves as an error with the same
    // message.
    reply.sender().send(std::optional<host_wire::files::Reply>(rep::Refused{"a.txt does not exist"}));
    EXPECT_EQ(answer(std::move(reply)), Answer(std::unexpected(Error{Error::Kind::Refused, "a.txt does not exist"})));
  }
  {
    Receiver reply;
    // Here the hub itself fails, so the outcome holds a string and no reply; it becomes Failed
    // with that text.
    reply.sender().send(std::unexpected(std::string("the hub stopped")));
    EXPECT_EQ(answer(std::move(reply)), Answer(std::unexpected(Error{Error::Kind::Failed, "the hub stopped"})));
  }
  {
    Receiver reply;
    // An empty reply is not an error at this stage; it is handed on for the *_of functions to
    // judge.
    reply.sender().send(std::optional<host_wire::files::Reply>{});
    EXPECT_EQ(answer(std::move(reply)), kNoService);
  }
}

TEST(FileNodesAnswer, BadgeLettersOtherThanTheSixAreDropped) {
  const auto badges = badges_of(replied(rep::Badges{{{"a.c", "M"}, {"new.c", "??"}, {"x.c", "X"}, {"y.c", "AM"}}}));
  // The extra parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(badges, (files::BadgeMap{{"a.c", files::Badge::Modified}, {"new.c", files::Badge::Untracked}}));
  // Covers the other four badges, and a.c twice: M comes first, D replaces it, so five badges
  // leave four entries.
  const auto later = badges_of(replied(rep::Badges{{{"a.c", "M"}, {"a.c", "D"}, {"b", "U"}, {"c", "R"}, {"d", "A"}}}));
  EXPECT_EQ(later, (files::BadgeMap{{"a.c", files::Badge::Deleted},
                                    {"b", files::Badge::Conflicted},
                                    {"c", files::Badge::Renamed},
                                    {"d", files::Badge::Added}}));
  // No service, a reply of another type and an error all give the same empty map.
  EXPECT_TRUE(badges_of(kNoService).empty());
  EXPECT_TRUE(badges_of(replied(rep::Done{})).empty());
  EXPECT_TRUE(badges_of(std::unexpected(kUnanswered)).empty());
}

TEST(FileNodesAnswer, EachOperationTakesOnlyItsOwnReply) {
  const Error unexpected{Error::Kind::Unexpected, std::string(kUnexpected)};
  const Error too_old{Error::Kind::TooOld, std::string(kFilesTooOld)};
  // A reply of another kind, no file service, a sentence passed through.
  EXPECT_EQ(listing_of(replied(rep::Done{})).error(), unexpected);
  EXPECT_EQ(listing_of(kNoService).error(), too_old);
  // An error from the wait passes through unchanged, with both its kind and its sentence.
  EXPECT_EQ(listing_of(std::unexpected(kUnanswered)).error(), kUnanswered);
  EXPECT_EQ(text_of(replied(rep::Diff{"x"})).error(), unexpected);
  EXPECT_EQ(text_of(kNoService).error(), too_old);
  EXPECT_EQ(diff_of(replied(rep::Text{"x", "r"})).error(), unexpected);
  EXPECT_EQ(done_of(replied(rep::Listing{})).error(), unexpected);
  EXPECT_EQ(done_of(kNoService).error(), too_old);
  EXPECT_TRUE(done_of(replied(rep::Done{})));

  // The last true is the listing's truncated flag, which must arrive next to the two entries and
  // in their order.
  const auto listing = listing_of(replied(rep::Listing{{{"src", "src", true}, {"a.c", "a.c", false}}, true}));
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->entries, (std::vector<files::Entry>{{"src", "src", true}, {"a.c", "a.c", false}}));
  EXPECT_TRUE(listing->truncated);
  EXPECT_EQ(*text_of(replied(rep::Text{"hi\n", "fnv1a-1"})), (files::TextFile{"hi\n", "fnv1a-1"}));

  // "aGk=" is base64 for the two bytes "hi"; size and revision are carried over as sent.
  EXPECT_EQ(*piece_of(replied(rep::Bytes{"aGk=", 2, "2-7"})), (files::FileBytes{"hi", 2, "2-7"}));
  EXPECT_EQ(piece_of(replied(rep::Bytes{"aGk", 2, "2-7"})).error(), unexpected) << "not valid base64";
  // The length is right this time, but * is not in the base64 alphabet.
  EXPECT_EQ(piece_of(replied(rep::Bytes{"a*k=", 2, "2-7"})).error(), unexpected);
}

TEST(FileNodesAnswer, AWriteIsWrittenRefusedAsAConflictOrUnexpected) {
  EXPECT_EQ(*written_of(replied(rep::Written{"fnv1a-2"}), "a.txt"), "fnv1a-2");
  // The sentence names the path given by the caller; "elsewhere", which the reply carries, does
  // not appear in it.
  EXPECT_EQ(
      written_of(replied(rep::Conflict{"elsewhere"}), "src/a.txt").error(),
      (Error{Error::Kind::Changed,
             "src/a.txt changed on disk since you opened it, so it was not saved; Reload takes that version (your "
             "edits are dropped)"}));
  EXPECT_EQ(written_of(kNoService, "a.txt").error().kind, Error::Kind::TooOld);
  EXPECT_EQ(written_of(replied(rep::Done{}), "a.txt").error(),
            (Error{Error::Kind::Unexpected, std::string(kUnexpected)}));

  EXPECT_EQ(note_written_of(replied(rep::Written{"fnv1a-3"})), NoteWrite(note_write::Written{"fnv1a-3"}));
  // For a note a conflict is an alternative of its own, with no sentence, so the caller can tell
  // it from Failed without comparing text.
  EXPECT_EQ(note_written_of(replied(rep::Conflict{"n"})), NoteWrite(note_write::Conflict{}));
  // Notes have their own too-old sentence, unlike the file operations above.
  EXPECT_EQ(note_written_of(kNoService), NoteWrite(note_write::Failed{std::string(kNotesTooOld)}));
  EXPECT_EQ(note_written_of(replied(rep::Text{})), NoteWrite(note_write::Failed{std::string(kUnexpected)}));
  // Only the message is left of the error; the kind Failed is not what makes this a
  // note_write::Failed.
  EXPECT_EQ(note_written_of(std::unexpected(Error{Error::Kind::Failed, "gone"})),
            NoteWrite(note_write::Failed{"gone"}));
}

}  // namespace
}  // namespace korvale_desktop::canvas::file_nodes
