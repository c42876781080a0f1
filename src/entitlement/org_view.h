#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "entitlement/org_policy.h"
#include "platform/json/tree.h"

// How the signed-in person sees their organisation on the cloud service,
// the invitations addressed to them and the documents the organisation
// shares. Plain values: read from service answers (parsed JSON) or from the
// kept "team/org.json" (text), written back as pretty JSON. None of them
// holds a secret.
//
//   auto view = entitlement::org::view_from_tree(answer);   // a service answer
//   auto kept = entitlement::org::read_view(file_text);     // refuses a key given twice
//   std::string text = entitlement::org::write_view(*view); // two-space indent, no final newline
namespace entitlement::org {

enum class OrgRole : std::uint8_t { Owner, Admin, Member };

struct MemberView {
  std::string account_id;
  std::string email;
  OrgRole role = OrgRole::Member;
  std::int64_t joined_at = 0;
  friend bool operator==(const MemberView&, const MemberView&) = default;
};

struct InviteView {
  std::string email;
  OrgRole role = OrgRole::Member;
  std::int64_t expires_at = 0;
  friend bool operator==(const InviteView&, const InviteView&) = default;
};

struct DomainView {
  std::string name;
  bool verified = false;
  std::string record_name;   // where the TXT record goes
  std::string record_value;  // what it says
  friend bool operator==(const DomainView&, const DomainView&) = default;
};

struct SsoView {
  std::string issuer;
  std::string client_id;
  std::int64_t since = 0;
  std::string redirect_uri;
  friend bool operator==(const SsoView&, const SsoView&) = default;
};

struct DirectoryView {
  std::int64_t since = 0;
  std::uint32_t users = 0;
  std::uint32_t active = 0;
  std::uint32_t waiting = 0;
  friend bool operator==(const DirectoryView&, const DirectoryView&) = default;
};

struct OrgView {
  std::string id;
  std::string name;
  OrgRole role = OrgRole::Member;  // the viewer's own
  std::vector<MemberView> members;
  std::vector<InviteView> invites;
  OrgPolicy policy;
  std::optional<DirectoryView> directory;  // none while directory sync is off
  std::vector<DomainView> domains;
  std::optional<SsoView> sso;  // none while single sign-on is off

  OrgView clone() const { return *this; }
  friend bool operator==(const OrgView&, const OrgView&) = default;
};

// An invitation addressed to the signed-in person.
struct Invitation {
  std::string org_id;
  std::string org;
  OrgRole role = OrgRole::Member;
  std::int64_t expires_at = 0;
  bool directory = false;  // sent by the organisation's directory sync, not a person
  friend bool operator==(const Invitation&, const Invitation&) = default;
};

// One document the organisation shares; an empty body means withdrawn.
struct SharedDoc {
  std::string name;  // "<kind>:<slug>"
  std::uint64_t updated_ms = 0;
  std::string body;
  std::string by;
  std::uint64_t seq = 0;  // position in the organisation's feed
  friend bool operator==(const SharedDoc&, const SharedDoc&) = default;
};

// "owner", "admin" or "member".
std::string_view role_name(OrgRole role);

std::expected<OrgView, json::Error> read_view(std::string_view text);
std::expected<OrgView, json::Error> view_from_tree(const json::Tree& value);
std::string write_view(const OrgView& view);
std::expected<std::vector<Invitation>, json::Error> invitations_from_tree(const json::Tree& value);
std::expected<SharedDoc, json::Error> shared_doc_from_tree(const json::Tree& value);

}  // namespace entitlement::org

template <>
struct json::Describe<entitlement::org::OrgRole> {
  using E = entitlement::org::OrgRole;
  static constexpr auto enumeration =
      json::enumeration<E>("OrgRole", {{E::Owner, "owner"}, {E::Admin, "admin"}, {E::Member, "member"}});
};

template <>
struct json::Describe<entitlement::org::MemberView> {
  using T = entitlement::org::MemberView;
  static constexpr auto record =
      json::record<T>("MemberView", json::field("account_id", &T::account_id), json::field("email", &T::email),
                      json::field("role", &T::role), json::field("joined_at", &T::joined_at))
          .with_array_form();
};

template <>
struct json::Describe<entitlement::org::InviteView> {
  using T = entitlement::org::InviteView;
  static constexpr auto record =
      json::record<T>("InviteView", json::field("email", &T::email), json::field("role", &T::role),
                      json::field("expires_at", &T::expires_at))
          .with_array_form();
};

template <>
struct json::Describe<entitlement::org::DomainView> {
  using T = entitlement::org::DomainView;
  static constexpr auto record =
      json::record<T>("DomainView", json::field("name", &T::name), json::field("verified", &T::verified),
                      json::field("record_name", &T::record_name), json::field("record_value", &T::record_value))
          .with_array_form();
};

template <>
struct json::Describe<entitlement::org::SsoView> {
  using T = entitlement::org::SsoView;
  static constexpr auto record =
      json::record<T>("SsoView", json::field("issuer", &T::issuer), json::field("client_id", &T::client_id),
                      json::field("since", &T::since), json::field("redirect_uri", &T::redirect_uri, json::Default))
          .with_array_form();
};

template <>
struct json::Describe<entitlement::org::DirectoryView> {
  using T = entitlement::org::DirectoryView;
  static constexpr auto record =
      json::record<T>("DirectoryView", json::field("since", &T::since), json::field("users", &T::users),
                      json::field("active", &T::active), json::field("waiting", &T::waiting))
          .with_array_form();
};

template <>
struct json::Describe<entitlement::org::OrgView> {
  using T = entitlement::org::OrgView;
  static constexpr auto record =
      json::record<T>("OrgView", json::field("id", &T::id), json::field("name", &T::name),
                      json::field("role", &T::role), json::field("members", &T::members),
                      json::field("invites", &T::invites, json::Default), json::field("policy", &T::policy),
                      json::field("directory", &T::directory, json::OmitAbsent),
                      json::field("domains", &T::domains, json::Default | json::OmitEmpty),
                      json::field("sso", &T::sso, json::OmitAbsent))
          .with_array_form();
};

template <>
struct json::Describe<entitlement::org::Invitation> {
  using T = entitlement::org::Invitation;
  static constexpr auto record =
      json::record<T>("Invitation", json::field("org_id", &T::org_id), json::field("org", &T::org),
                      json::field("role", &T::role), json::field("expires_at", &T::expires_at),
                      json::field("directory", &T::directory, json::Default))
          .with_array_form();
};

template <>
struct json::Describe<entitlement::org::SharedDoc> {
  using T = entitlement::org::SharedDoc;
  static constexpr auto record =
      json::record<T>("SharedDoc", json::field("name", &T::name), json::field("updated_ms", &T::updated_ms),
                      json::field("body", &T::body), json::field("by", &T::by), json::field("seq", &T::seq))
          .with_array_form();
};
