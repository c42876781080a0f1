/*
 * Gives each file and note operation its own plain struct, gathers the structs into the variants
 * Request and Reply, and maps both to JSON through json::Describe specializations. A request
 * travels as one object whose "op" member names the alternative, with that alternative's fields
 * beside it; a reply does the same under "result". The structs hold data alone, and their
 * defaulted equality compares member by member, so a message can be read back and compared whole.
 * A new operation needs four things that have to agree: the struct, its place in the variant, its
 * record, and its json::alt word.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host_wire/bridge.h"
#include "platform/json/json.h"

// Project files on a host: the one request type with which the desktop
// lists, reads, writes, diffs, stages and shares files and reads and
// writes notes there, and the host's replies.
namespace host_wire::files {

namespace request {
// Both members have to be present on the wire; members that belong to other operations, such as a
// stray `path`, are skipped when a list request is read.
struct List {
  std::string root;
  std::string dir;
  friend bool operator==(const List&, const List&) = default;
};
struct Badges {
  std::string root;
  friend bool operator==(const Badges&, const Badges&) = default;
};
struct Read {
  std::string root;
  std::string path;
  friend bool operator==(const Read&, const Read&) = default;
};
// `revision` is a plain string here, so a write without it is refused with "missing field
// `revision`". WriteNote differs: there the revision is optional.
struct Write {
  std::string root;
  std::string path;
  std::string content;
  std::string revision;
  friend bool operator==(const Write&, const Write&) = default;
};
// The initializer of `staged` serves code that builds the struct. It gives the field no default on
// the wire, because the record below does not mark it with json::Default.
struct Diff {
  std::string root;
  std::string path;
  bool staged = false;
  friend bool operator==(const Diff&, const Diff&) = default;
};
struct Stage {
  std::string root;
  std::string path;
  friend bool operator==(const Stage&, const Stage&) = default;
};
struct Unstage {
  std::string root;
  std::string path;
  friend bool operator==(const Unstage&, const Unstage&) = default;
};
// Carries one piece of an upload: `upload` ties the pieces together, `offset` places this one and
// `last` marks the final one. The content is base64 because a JSON string holds text and not
// arbitrary bytes; three bytes become four characters, so the text is about a third longer than
// what it carries.
struct Share {
  std::string root;
  std::string upload;
  std::string name;
  uint64_t offset = 0;
  std::string data;  // base64
  bool last = false;
  friend bool operator==(const Share&, const Share&) = default;
};
// `offset` covers the whole 64-bit range, so 18446744073709551615 reads, while 1.5 and the quoted
// "1" are refused. `known` may be absent, and an absent one is written as null.
struct ReadBytes {
  std::string root;
  std::string path;
  uint64_t offset = 0;
  std::optional<std::string> known;
  friend bool operator==(const ReadBytes&, const ReadBytes&) = default;
};
struct Unshare {
  std::string root;
  std::string path;
  friend bool operator==(const Unshare&, const Unshare&) = default;
};
struct RepoRoots {
  std::string root;
  friend bool operator==(const RepoRoots&, const RepoRoots&) = default;
};
// Notes are addressed by layer and node and not by a root directory, which is why this struct and
// WriteNote have no `root`. The layer has to be complete: one without its canvas is refused.
struct ReadNote {
  bridge::LayerKey layer;
  uint64_t node = 0;
  std::optional<std::string> path;
  friend bool operator==(const ReadNote&, const ReadNote&) = default;
};
// `content` is required, while `path` and `revision` may each be absent. A caller that has no
// revision leaves the optional unset and need not invent a string for it.
struct WriteNote {
  bridge::LayerKey layer;
  uint64_t node = 0;
  std::optional<std::string> path;
  std::string content;
  std::optional<std::string> revision;
  friend bool operator==(const WriteNote&, const WriteNote&) = default;
};
}  // namespace request

// Deriving from std::variant, where an alias would also name the type, lets Request carry
// changes_host() and keeps it distinct from other variants in json::Describe. The inherited
// constructors let any of the request structs convert to a Request. A default-constructed Request
// holds the first alternative, a List with empty strings, so the order of the alternatives matters
// to code that relies on that.
struct Request : std::variant<request::List, request::Badges, request::Read, request::Write, request::Diff,
                              request::Stage, request::Unstage, request::Share, request::ReadBytes, request::Unshare,
                              request::RepoRoots, request::ReadNote, request::WriteNote> {
  using variant::variant;
  // write, stage, unstage, share, unshare and write_note change files or
  // notes on the host; a read-only connection is refused them.
  bool changes_host() const;
};

// One element of reply::Listing; `name` and `path` are both sent, so a reader need not derive one
// from the other.
struct Entry {
  std::string name;
  std::string path;
  bool dir = false;
  friend bool operator==(const Entry&, const Entry&) = default;
};

// One element of reply::Badges. `letter` is a string and not a char, so it maps to a JSON string
// like the path beside it.
struct Badge {
  std::string path;
  std::string letter;
  friend bool operator==(const Badge&, const Badge&) = default;
};

namespace reply {
// `truncated` tells a reader that the entries are not the whole directory. It has to be sent even
// when false: a listing without it is refused, so a short list cannot pass silently for a full
// one.
struct Listing {
  std::vector<Entry> entries;
  bool truncated = false;
  friend bool operator==(const Listing&, const Listing&) = default;
};
struct Badges {
  std::vector<Badge> badges;
  friend bool operator==(const Badges&, const Badges&) = default;
};
// Neither member may be null: a text reply whose content is null is refused and is not read as
// empty.
struct Text {
  std::string content;
  std::string revision;
  friend bool operator==(const Text&, const Text&) = default;
};
struct Written {
  std::string revision;
  friend bool operator==(const Written&, const Written&) = default;
};
struct Diff {
  std::string text;
  friend bool operator==(const Diff&, const Diff&) = default;
};
// Has no members, yet still declares equality, because comparing two Reply variants needs == for
// each of their alternatives.
struct Done {
  friend bool operator==(const Done&, const Done&) = default;
};
struct Refused {
  std::string message;
  friend bool operator==(const Refused&, const Refused&) = default;
};
struct Roots {
  std::vector<std::string> commits;
  friend bool operator==(const Roots&, const Roots&) = default;
};
struct Conflict {
  std::string path;
  friend bool operator==(const Conflict&, const Conflict&) = default;
};
struct Shared {
  std::string path;
  friend bool operator==(const Shared&, const Shared&) = default;
};
// `size` is a number of its own beside the base64 text, since the length of `data` is not the
// number of bytes it encodes. It takes the full unsigned 64-bit range, and -1 is refused.
struct Bytes {
  std::string data;  // base64
  uint64_t size = 0;
  std::string revision;
  friend bool operator==(const Bytes&, const Bytes&) = default;
};
}  // namespace reply

// Built like Request; a default-constructed Reply holds an empty Listing. Some struct names, such
// as Badges and Diff, occur among the requests as well, and the namespaces `request` and `reply`
// keep them apart.
struct Reply : std::variant<reply::Listing, reply::Badges, reply::Text, reply::Written, reply::Diff, reply::Done,
                            reply::Refused, reply::Roots, reply::Conflict, reply::Shared, reply::Bytes> {
  using variant::variant;
};

}  // namespace host_wire::files

template <>
struct json::Describe<host_wire::files::request::List> {
  using T = host_wire::files::request::List;
  // The quoted field names are the wire names, so renaming a C++ member is harmless while changing
  // a string breaks the exchange with the other side. Fields are written in the order listed here,
  // whatever order they were read in: {"root":"r","dir":"","path":"x","op":"list"} goes back out
  // as op, root, dir.
  static constexpr auto record = json::record<T>("List", json::field("root", &T::root), json::field("dir", &T::dir));
};
template <>
struct json::Describe<host_wire::files::request::Badges> {
  using T = host_wire::files::request::Badges;
  static constexpr auto record = json::record<T>("Badges", json::field("root", &T::root));
};
template <>
struct json::Describe<host_wire::files::request::Read> {
  using T = host_wire::files::request::Read;
  static constexpr auto record = json::record<T>("Read", json::field("root", &T::root), json::field("path", &T::path));
};
template <>
struct json::Describe<host_wire::files::request::Write> {
  using T = host_wire::files::request::Write;
  // None of the four fields is an optional or has a default, so a write request has to name them
  // all.
  static constexpr auto record =
      json::record<T>("Write", json::field("root", &T::root), json::field("path", &T::path),
                      json::field("content", &T::content), json::field("revision", &T::revision));
};
template <>
struct json::Describe<host_wire::files::request::Diff> {
  using T = host_wire::files::request::Diff;
  static constexpr auto record = json::record<T>("Diff", json::field("root", &T::root), json::field("path", &T::path),
                                                 json::field("staged", &T::staged));
};
template <>
struct json::Describe<host_wire::files::request::Stage> {
  using T = host_wire::files::request::Stage;
  static constexpr auto record = json::record<T>("Stage", json::field("root", &T::root), json::field("path", &T::path));
};
template <>
struct json::Describe<host_wire::files::request::Unstage> {
  using T = host_wire::files::request::Unstage;
  static constexpr auto record =
      json::record<T>("Unstage", json::field("root", &T::root), json::field("path", &T::path));
};
template <>
struct json::Describe<host_wire::files::request::Share> {
  using T = host_wire::files::request::Share;
  // The six fields repeat on each piece, so a piece can be read without the ones before it.
  static constexpr auto record = json::record<T>(
      "Share", json::field("root", &T::root), json::field("upload", &T::upload), json::field("name", &T::name),
      json::field("offset", &T::offset), json::field("data", &T::data), json::field("last", &T::last));
};
template <>
struct json::Describe<host_wire::files::request::ReadBytes> {
  using T = host_wire::files::request::ReadBytes;
  // `known` needs no json::Default to be left out: being a std::optional, it reads as unset when
  // absent and is written as null.
  static constexpr auto record =
      json::record<T>("ReadBytes", json::field("root", &T::root), json::field("path", &T::path),
                      json::field("offset", &T::offset), json::field("known", &T::known));
};
template <>
struct json::Describe<host_wire::files::request::Unshare> {
  using T = host_wire::files::request::Unshare;
  static constexpr auto record =
      json::record<T>("Unshare", json::field("root", &T::root), json::field("path", &T::path));
};
template <>
struct json::Describe<host_wire::files::request::RepoRoots> {
  using T = host_wire::files::request::RepoRoots;
  static constexpr auto record = json::record<T>("RepoRoots", json::field("root", &T::root));
};
template <>
struct json::Describe<host_wire::files::request::ReadNote> {
  using T = host_wire::files::request::ReadNote;
  // `layer` is a nested object with its own description, so a fault inside it, such as a missing
  // canvas, is reported by the layer's field name.
  static constexpr auto record = json::record<T>("ReadNote", json::field("layer", &T::layer),
                                                 json::field("node", &T::node), json::field("path", &T::path));
};
template <>
struct json::Describe<host_wire::files::request::WriteNote> {
  using T = host_wire::files::request::WriteNote;
  // A note written without a path or revision still shows both on output, as "path":null and
  // "revision":null, with the path before the content.
  static constexpr auto record = json::record<T>(
      "WriteNote", json::field("layer", &T::layer), json::field("node", &T::node), json::field("path", &T::path),
      json::field("content", &T::content), json::field("revision", &T::revision));
};

template <>
struct json::Describe<host_wire::files::Request> {
  // The words given to json::alt are what goes over the wire, not the record names: "read_bytes"
  // reads, while "ReadBytes" is refused as an unknown variant. The list has to hold the same
  // alternatives as the variant. The tag may stand anywhere in the incoming object but is written
  // first, and a second "op" is refused even when it repeats the same word.
  static constexpr auto tagged =
      json::internally_tagged<host_wire::files::Request>(
          "Request", "op", json::alt<host_wire::files::request::List>("list"),
          json::alt<host_wire::files::request::Badges>("badges"), json::alt<host_wire::files::request::Read>("read"),
          json::alt<host_wire::files::request::Write>("write"), json::alt<host_wire::files::request::Diff>("diff"),
          json::alt<host_wire::files::request::Stage>("stage"),
          json::alt<host_wire::files::request::Unstage>("unstage"),
          json::alt<host_wire::files::request::Share>("share"),
          json::alt<host_wire::files::request::ReadBytes>("read_bytes"),
          json::alt<host_wire::files::request::Unshare>("unshare"),
          json::alt<host_wire::files::request::RepoRoots>("repo_roots"),
          json::alt<host_wire::files::request::ReadNote>("read_note"),
          json::alt<host_wire::files::request::WriteNote>("write_note"))
          .with_array_form();
};

template <>
struct json::Describe<host_wire::files::Entry> {
  using T = host_wire::files::Entry;
  // Nested in a listing's `entries`, so it carries no tag of its own.
  static constexpr auto record = json::record<T>("Entry", json::field("name", &T::name), json::field("path", &T::path),
                                                 json::field("dir", &T::dir));
};
template <>
struct json::Describe<host_wire::files::Badge> {
  using T = host_wire::files::Badge;
  static constexpr auto record =
      json::record<T>("Badge", json::field("path", &T::path), json::field("letter", &T::letter));
};

template <>
struct json::Describe<host_wire::files::reply::Listing> {
  using T = host_wire::files::reply::Listing;
  // Both fields are required, and an object that holds just the entries fails with "missing field
  // `truncated`".
  static constexpr auto record =
      json::record<T>("Listing", json::field("entries", &T::entries), json::field("truncated", &T::truncated));
};
template <>
struct json::Describe<host_wire::files::reply::Badges> {
  using T = host_wire::files::reply::Badges;
  // The array is always named `badges`, the same word that tags this reply under "result"; the two
  // do not clash, since one is a value and the other a key.
  static constexpr auto record = json::record<T>("Badges", json::field("badges", &T::badges));
};
template <>
struct json::Describe<host_wire::files::reply::Text> {
  using T = host_wire::files::reply::Text;
  static constexpr auto record =
      json::record<T>("Text", json::field("content", &T::content), json::field("revision", &T::revision));
};
template <>
struct json::Describe<host_wire::files::reply::Written> {
  using T = host_wire::files::reply::Written;
  static constexpr auto record = json::record<T>("Written", json::field("revision", &T::revision));
};
template <>
struct json::Describe<host_wire::files::reply::Diff> {
  using T = host_wire::files::reply::Diff;
  static constexpr auto record = json::record<T>("Diff", json::field("text", &T::text));
};
template <>
struct json::Describe<host_wire::files::reply::Done> {
  // A record without fields leaves the tag alone in the object: {"result":"done","x":1} reads, and
  // is written back as {"result":"done"}.
  static constexpr auto record = json::record<host_wire::files::reply::Done>("Done");
};
template <>
struct json::Describe<host_wire::files::reply::Refused> {
  using T = host_wire::files::reply::Refused;
  // The message is the sole content of a refusal; there is no code beside it for a program to
  // branch on.
  static constexpr auto record = json::record<T>("Refused", json::field("message", &T::message));
};
template <>
struct json::Describe<host_wire::files::reply::Roots> {
  using T = host_wire::files::reply::Roots;
  static constexpr auto record = json::record<T>("Roots", json::field("commits", &T::commits));
};
template <>
struct json::Describe<host_wire::files::reply::Conflict> {
  using T = host_wire::files::reply::Conflict;
  // Has the same single field as Shared, so the two replies are told apart on the wire by the
  // "result" word alone.
  static constexpr auto record = json::record<T>("Conflict", json::field("path", &T::path));
};
template <>
struct json::Describe<host_wire::files::reply::Shared> {
  using T = host_wire::files::reply::Shared;
  static constexpr auto record = json::record<T>("Shared", json::field("path", &T::path));
};
template <>
struct json::Describe<host_wire::files::reply::Bytes> {
  using T = host_wire::files::reply::Bytes;
  // `size` is written as a plain JSON integer, so a peer that holds numbers as doubles loses
  // exactness above 9007199254740992.
  static constexpr auto record = json::record<T>("Bytes", json::field("data", &T::data), json::field("size", &T::size),
                                                 json::field("revision", &T::revision));
};

template <>
struct json::Describe<host_wire::files::Reply> {
  // Works as the request's tag does, but under the key "result". Words shared with the requests,
  // such as "badges" and "diff", name different structs here, so a text has to be read as the
  // right one of the two variants.
  static constexpr auto tagged =
      json::internally_tagged<host_wire::files::Reply>(
          "Reply", "result", json::alt<host_wire::files::reply::Listing>("listing"),
          json::alt<host_wire::files::reply::Badges>("badges"), json::alt<host_wire::files::reply::Text>("text"),
          json::alt<host_wire::files::reply::Written>("written"), json::alt<host_wire::files::reply::Diff>("diff"),
          json::alt<host_wire::files::reply::Done>("done"), json::alt<host_wire::files::reply::Refused>("refused"),
          json::alt<host_wire::files::reply::Roots>("roots"), json::alt<host_wire::files::reply::Conflict>("conflict"),
          json::alt<host_wire::files::reply::Shared>("shared"), json::alt<host_wire::files::reply::Bytes>("bytes"))
          .with_array_form();
};
