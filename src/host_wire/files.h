#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host_wire/bridge.h"
#include "host_wire/tagged.h"
#include "platform/json/json.h"

// Project files on a host: the one request type with which the desktop
// lists, reads, writes, diffs, stages and shares files and reads and
// writes notes there, and the host's replies.
namespace host_wire::files {

namespace request {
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
struct Write {
  std::string root;
  std::string path;
  std::string content;
  std::string revision;
  friend bool operator==(const Write&, const Write&) = default;
};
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
struct Share {
  std::string root;
  std::string upload;
  std::string name;
  uint64_t offset = 0;
  std::string data;  // base64
  bool last = false;
  friend bool operator==(const Share&, const Share&) = default;
};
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
struct ReadNote {
  bridge::LayerKey layer;
  uint64_t node = 0;
  std::optional<std::string> path;
  friend bool operator==(const ReadNote&, const ReadNote&) = default;
};
struct WriteNote {
  bridge::LayerKey layer;
  uint64_t node = 0;
  std::optional<std::string> path;
  std::string content;
  std::optional<std::string> revision;
  friend bool operator==(const WriteNote&, const WriteNote&) = default;
};
}  // namespace request

struct Request
    : std::variant<request::List, request::Badges, request::Read, request::Write, request::Diff, request::Stage,
                   request::Unstage, request::Share, request::ReadBytes, request::Unshare, request::RepoRoots,
                   request::ReadNote, request::WriteNote> {
  using variant::variant;
  // write, stage, unstage, share, unshare and write_note change files or
  // notes on the host; a read-only connection is refused them.
  bool changes_host() const;
};

struct Entry {
  std::string name;
  std::string path;
  bool dir = false;
  friend bool operator==(const Entry&, const Entry&) = default;
};

struct Badge {
  std::string path;
  std::string letter;
  friend bool operator==(const Badge&, const Badge&) = default;
};

namespace reply {
struct Listing {
  std::vector<Entry> entries;
  bool truncated = false;
  friend bool operator==(const Listing&, const Listing&) = default;
};
struct Badges {
  std::vector<Badge> badges;
  friend bool operator==(const Badges&, const Badges&) = default;
};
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
struct Bytes {
  std::string data;  // base64
  uint64_t size = 0;
  std::string revision;
  friend bool operator==(const Bytes&, const Bytes&) = default;
};
}  // namespace reply

struct Reply : std::variant<reply::Listing, reply::Badges, reply::Text, reply::Written, reply::Diff, reply::Done,
                            reply::Refused, reply::Roots, reply::Conflict, reply::Shared, reply::Bytes> {
  using variant::variant;
};

}  // namespace host_wire::files

HOST_WIRE_RECORD(host_wire::files::request, List, json::field("root", &T::root), json::field("dir", &T::dir));
HOST_WIRE_RECORD(host_wire::files::request, Badges, json::field("root", &T::root));
HOST_WIRE_RECORD(host_wire::files::request, Read, json::field("root", &T::root), json::field("path", &T::path));
HOST_WIRE_RECORD(host_wire::files::request, Write, json::field("root", &T::root), json::field("path", &T::path),
                 json::field("content", &T::content), json::field("revision", &T::revision));
HOST_WIRE_RECORD(host_wire::files::request, Diff, json::field("root", &T::root), json::field("path", &T::path),
                 json::field("staged", &T::staged));
HOST_WIRE_RECORD(host_wire::files::request, Stage, json::field("root", &T::root), json::field("path", &T::path));
HOST_WIRE_RECORD(host_wire::files::request, Unstage, json::field("root", &T::root), json::field("path", &T::path));
HOST_WIRE_RECORD(host_wire::files::request, Share, json::field("root", &T::root), json::field("upload", &T::upload),
                 json::field("name", &T::name), json::field("offset", &T::offset), json::field("data", &T::data),
                 json::field("last", &T::last));
HOST_WIRE_RECORD(host_wire::files::request, ReadBytes, json::field("root", &T::root), json::field("path", &T::path),
                 json::field("offset", &T::offset), json::field("known", &T::known));
HOST_WIRE_RECORD(host_wire::files::request, Unshare, json::field("root", &T::root), json::field("path", &T::path));
HOST_WIRE_RECORD(host_wire::files::request, RepoRoots, json::field("root", &T::root));
HOST_WIRE_RECORD(host_wire::files::request, ReadNote, json::field("layer", &T::layer), json::field("node", &T::node),
                 json::field("path", &T::path));
HOST_WIRE_RECORD(host_wire::files::request, WriteNote, json::field("layer", &T::layer), json::field("node", &T::node),
                 json::field("path", &T::path), json::field("content", &T::content),
                 json::field("revision", &T::revision));

template <>
struct host_wire::UnionOf<host_wire::files::Request> {
  static constexpr auto desc = tagged::internal<files::Request>(
      "Request", "op", tagged::kArrayForm, tagged::fields<files::request::List>("list", "List"),
      tagged::fields<files::request::Badges>("badges", "Badges"), tagged::fields<files::request::Read>("read", "Read"),
      tagged::fields<files::request::Write>("write", "Write"), tagged::fields<files::request::Diff>("diff", "Diff"),
      tagged::fields<files::request::Stage>("stage", "Stage"),
      tagged::fields<files::request::Unstage>("unstage", "Unstage"),
      tagged::fields<files::request::Share>("share", "Share"),
      tagged::fields<files::request::ReadBytes>("read_bytes", "ReadBytes"),
      tagged::fields<files::request::Unshare>("unshare", "Unshare"),
      tagged::fields<files::request::RepoRoots>("repo_roots", "RepoRoots"),
      tagged::fields<files::request::ReadNote>("read_note", "ReadNote"),
      tagged::fields<files::request::WriteNote>("write_note", "WriteNote"));
};

HOST_WIRE_RECORD(host_wire::files, Entry, json::field("name", &T::name), json::field("path", &T::path),
                 json::field("dir", &T::dir));
HOST_WIRE_RECORD(host_wire::files, Badge, json::field("path", &T::path), json::field("letter", &T::letter));

HOST_WIRE_RECORD(host_wire::files::reply, Listing, json::field("entries", &T::entries),
                 json::field("truncated", &T::truncated));
HOST_WIRE_RECORD(host_wire::files::reply, Badges, json::field("badges", &T::badges));
HOST_WIRE_RECORD(host_wire::files::reply, Text, json::field("content", &T::content),
                 json::field("revision", &T::revision));
HOST_WIRE_RECORD(host_wire::files::reply, Written, json::field("revision", &T::revision));
HOST_WIRE_RECORD(host_wire::files::reply, Diff, json::field("text", &T::text));
HOST_WIRE_UNIT_RECORD(host_wire::files::reply::Done, "Done");
HOST_WIRE_RECORD(host_wire::files::reply, Refused, json::field("message", &T::message));
HOST_WIRE_RECORD(host_wire::files::reply, Roots, json::field("commits", &T::commits));
HOST_WIRE_RECORD(host_wire::files::reply, Conflict, json::field("path", &T::path));
HOST_WIRE_RECORD(host_wire::files::reply, Shared, json::field("path", &T::path));
HOST_WIRE_RECORD(host_wire::files::reply, Bytes, json::field("data", &T::data), json::field("size", &T::size),
                 json::field("revision", &T::revision));

template <>
struct host_wire::UnionOf<host_wire::files::Reply> {
  static constexpr auto desc = tagged::internal<files::Reply>(
      "Reply", "result", tagged::kArrayForm, tagged::fields<files::reply::Listing>("listing", "Listing"),
      tagged::fields<files::reply::Badges>("badges", "Badges"), tagged::fields<files::reply::Text>("text", "Text"),
      tagged::fields<files::reply::Written>("written", "Written"), tagged::fields<files::reply::Diff>("diff", "Diff"),
      tagged::fields<files::reply::Done>("done", "Done"), tagged::fields<files::reply::Refused>("refused", "Refused"),
      tagged::fields<files::reply::Roots>("roots", "Roots"),
      tagged::fields<files::reply::Conflict>("conflict", "Conflict"),
      tagged::fields<files::reply::Shared>("shared", "Shared"), tagged::fields<files::reply::Bytes>("bytes", "Bytes"));
};
