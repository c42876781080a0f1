// The organisation calls of the stand-in: organisations with their members,
// invitations, policy, domains, single sign-on, directory sync and the feed
// of shared documents, all in memory. A domain counts as verified once the
// file "<dir>/dns/<record name>" holds its record value, as a TXT record
// published by its owner would.
#include <algorithm>
#include <fstream>
#include <sstream>

#include "state.h"

namespace cloud_standin {
namespace {

using Request = httplib::Request;
using Response = httplib::Response;
using State = Service::State;

// Invitations all carry this one fixed time, so answers don't depend on the clock. The handlers
// below send it out but don't compare it with the present.
constexpr std::int64_t kExpiresAt = 4'102'444'800;  // 2100-01-01

// Parsing runs with exceptions off, so bad text comes back as a discarded value instead of
// throwing. An empty body, an array or a bare number is refused as well. On nullopt the 400 is
// already written, and the handler must return without touching the response.
std::optional<Json> object_body(const Request& request, Response& response) {
  auto value = Json::parse(request.body, nullptr, false);
  if (value.is_discarded() || !value.is_object()) {
    refuse(response, 400, "the request is not a JSON object");
    return std::nullopt;
  }
  return value;
}

// A missing member, a null and a number all give nullopt, so get<std::string>() is not reached
// with a wrong type. An empty string is a value like any other; callers that need text check for
// it themselves.
std::optional<std::string> text_member(const Json& body, const char* name) {
  auto it = body.find(name);
  if (it == body.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The match is exact and case-sensitive: "Owner" is not a role.
bool role_word(const std::string& role) { return role == "owner" || role == "admin" || role == "member"; }

// Builds the answer that most handlers end with. "role" is set only when the viewer is among the
// members, and "directory", "domains" and "sso" are left out, not sent as null, while there is
// nothing to show. The directory token is not part of the view; directory_post alone answers with
// it.
Json view_of(const State& state, const Org& org, const std::string& viewer) {
  Json view{{"id", org.id}, {"name", org.name}};
  for (const Member& m : org.members) {
    if (m.email == viewer) view["role"] = m.role;
  }
  // Starting from array() keeps an empty list as [] where a plain Json would be sent as null.
  Json members = Json::array();
  for (const Member& m : org.members) {
    members.push_back({{"account_id", m.account_id}, {"email", m.email}, {"role", m.role}, {"joined_at", m.joined_at}});
  }
  view["members"] = members;
  view["invites"] = Json(org.invites);
  // The policy is copied so that org_id goes into the answer and not into the stored policy. It is
  // written after the copy, so it replaces an "org_id" that policy_put may have stored.
  Json policy = org.policy;
  policy["org_id"] = org.id;
  view["policy"] = policy;
  if (org.directory) view["directory"] = *org.directory;
  if (!org.domains.empty()) view["domains"] = Json(org.domains);
  if (org.sso) view["sso"] = *org.sso;
  (void)state;
  return view;
}

// The caller's session, organisation and role, or the refusal already made.
struct Caller {
  Session session;
  // Null when the caller belongs to no organisation. Only handlers that pass need_org = false can
  // see that, and they must check before they use it.
  Org* org = nullptr;
  // Empty without an organisation, which allowed() treats as no right at all.
  std::string role;
};

// Every handler here starts with this. The checks run in a fixed order: session (401), the
// malformed mode, then membership (404). nullopt means the response is complete and the handler
// has only to return.
std::optional<Caller> caller(State& state, const Request& request, Response& response, bool need_org = true) {
  auto session = state.session_of(request);
  if (!session) {
    refuse(response, 401, "that session is not known");
    return std::nullopt;
  }
  // In this mode a known session gets JSON that fits no call, and the handler stops before it
  // changes anything. An unknown session still gets its 401, as that check comes first.
  if (state.options.malformed) {
    answer(response, {{"unexpected", true}});
    return std::nullopt;
  }
  Caller c{*session, state.org_of(session->email), {}};
  // Membership goes by e-mail address, not by account id. The role is read anew for each request,
  // so a change made by member_put counts from the next call.
  if (c.org) {
    for (const Member& m : c.org->members) {
      if (m.email == session->email) c.role = m.role;
    }
  }
  if (need_org && !c.org) {
    refuse(response, 404, "you are not in an organisation");
    return std::nullopt;
  }
  return c;
}

// An owner passes both kinds of check, an admin only when owner_only is false, and a member
// neither. On false the 403 is already written.
bool allowed(const Caller& c, Response& response, bool owner_only) {
  if (c.role == "owner" || (!owner_only && c.role == "admin")) return true;
  refuse(response, 403, owner_only ? "only the organisation's owner can do that" : "only an owner or an admin can do that");
  return false;
}

// Needs a non-null c.org. The view is built from the organisation as it stands now, not from
// c.role, so an owner who has just handed the role on is shown as "admin".
void send_view(State& state, Response& response, const Caller& c) {
  answer(response, view_of(state, *c.org, c.session.email));
}

// Uses find() and not [], so that asking about an unknown address doesn't create a person. Such an
// address gives an empty account id.
std::string account_of(State& state, const std::string& email) {
  auto it = state.people.find(email);
  return it == state.people.end() ? std::string() : it->second.account;
}

void org_create(State& state, const Request& request, Response& response) {
  // need_org is false because a caller without an organisation is the normal case here; one who
  // has an organisation gets the 409 below.
  auto c = caller(state, request, response, false);
  if (!c) return;
  if (c->org) return refuse(response, 409, "you are in an organisation already");
  auto body = object_body(request, response);
  if (!body) return;
  auto name = text_member(*body, "name");
  if (!name || name->empty()) return refuse(response, 400, "an organisation needs a name");
  const std::string id = state.fresh("org_");
  Org& org = state.orgs[id];
  org.id = id;
  org.name = *name;
  // The founder becomes the owner. This is the one place where a member is added as owner; later
  // the role moves through member_put. The join time is the state's counter and not a clock time.
  org.members.push_back({account_of(state, c->session.email), c->session.email, "owner",
                         static_cast<std::int64_t>(state.counter)});
  // caller() found no organisation and left this null, and send_view dereferences it.
  c->org = &org;
  send_view(state, response, *c);
}

void org_get(State& state, const Request& request, Response& response) {
  auto c = caller(state, request, response);
  if (!c) return;
  send_view(state, response, *c);
}

void invite_post(State& state, const Request& request, Response& response) {
  auto c = caller(state, request, response);
  if (!c || !allowed(*c, response, false)) return;
  auto body = object_body(request, response);
  if (!body) return;
  auto email = text_member(*body, "email");
  auto role = text_member(*body, "role");
  if (!email || email->find('@') == std::string::npos) return refuse(response, 400, "that is not an e-mail address");
  if (!role || (*role != "admin" && *role != "member")) return refuse(response, 400, "an invitation is for an admin or a member");
  // allowed() let admins through, so this second check is what limits them to inviting members.
  if (*role == "admin" && c->role != "owner") return refuse(response, 403, "only the organisation's owner invites admins");
  // An address holds at most one invitation per organisation: inviting it first as member and then
  // as admin leaves only the admin one.
  std::erase_if(c->org->invites, [&](const Json& i) { return i["email"] == *email; });
  c->org->invites.push_back({{"email", *email}, {"role", *role}, {"expires_at", kExpiresAt}});
  send_view(state, response, *c);
}

void invite_revoke(State& state, const Request& request, Response& response) {
  auto c = caller(state, request, response);
  if (!c || !allowed(*c, response, false)) return;
  auto body = object_body(request, response);
  if (!body) return;
  // A missing address becomes "", which matches no invitation since invite_post requires an "@".
  // It therefore ends in the 404 below.
  auto email = text_member(*body, "email").value_or("");
  // The size before and after the erase tells whether anything matched.
  const size_t before = c->org->invites.size();
  std::erase_if(c->org->invites, [&](const Json& i) { return i["email"] == email; });
  if (before == c->org->invites.size()) return refuse(response, 404, "nobody is invited at that address");
  send_view(state, response, *c);
}

void invitations_get(State& state, const Request& request, Response& response) {
  // People who are in no organisation yet must be able to see their invitations, hence need_org =
  // false.
  auto c = caller(state, request, response, false);
  if (!c) return;
  Json list = Json::array();
  // Invitations are kept with their organisation, so finding those of one person means going
  // through all organisations. With none open the answer is [].
  for (const auto& [id, org] : state.orgs) {
    for (const Json& i : org.invites) {
      if (i["email"] == c->session.email) {
        list.push_back({{"org_id", id}, {"org", org.name}, {"role", i["role"]}, {"expires_at", i["expires_at"]}});
      }
    }
  }
  answer(response, list);
}

// The invitation of organisation `id` to the caller, or a refusal.
std::optional<std::pair<Org*, std::string>> invitation_for(State& state, const Caller& c, const std::string& id,
                                                           Response& response) {
  // An unknown organisation and one that has not invited the caller get the same 404.
  auto it = state.orgs.find(id);
  if (it != state.orgs.end()) {
    for (const Json& i : it->second.invites) {
      // The organisation is handed back as a pointer into the state, but the role is copied out,
      // so it outlives the invitation that invitation_accept erases.
      if (i["email"] == c.session.email) return std::pair{&it->second, i["role"].get<std::string>()};
    }
  }
  refuse(response, 404, "that invitation is not open");
  return std::nullopt;
}

void invitation_accept(State& state, const Request& request, Response& response) {
  auto c = caller(state, request, response, false);
  if (!c) return;
  // The id is the fourth part of the path, after v1, org and invitations, so index 3 counts from
  // zero. The other handlers that take an id or name from the path use the same index.
  auto found = invitation_for(state, *c, raw_segment(request, 3), response);
  if (!found) return;
  // Refused before the erase, so the invitation stays open and can be accepted after the caller
  // has left the present organisation.
  if (c->org) return refuse(response, 409, "you are in an organisation already");
  auto [org, role] = *found;
  // Erasing the invitation makes it good for one use; a second accept finds nothing and gets the
  // 404.
  std::erase_if(org->invites, [&](const Json& i) { return i["email"] == c->session.email; });
  org->members.push_back({account_of(state, c->session.email), c->session.email, role,
                          static_cast<std::int64_t>(++state.counter)});
  // Null until now, as the caller was in no organisation. send_view needs it.
  c->org = org;
  send_view(state, response, *c);
}

void invitation_decline(State& state, const Request& request, Response& response) {
  auto c = caller(state, request, response, false);
  if (!c) return;
  auto found = invitation_for(state, *c, raw_segment(request, 3), response);
  if (!found) return;
  std::erase_if(found->first->invites, [&](const Json& i) { return i["email"] == c->session.email; });
  // A plain 204 without a view, since the caller need not belong to any organisation.
  response.status = 204;
}

// The pointer leads into org.members, so it must not be used after members are added or erased.
Member* member_by_account(Org& org, const std::string& account) {
  for (Member& m : org.members) {
    if (m.account_id == account) return &m;
  }
  return nullptr;
}

void member_delete(State& state, const Request& request, Response& response) {
  auto c = caller(state, request, response);
  if (!c || !allowed(*c, response, false)) return;
  Member* target = member_by_account(*c->org, raw_segment(request, 3));
  if (!target) return refuse(response, 404, "no such member");
  // Nobody can remove an owner, not even the owner. An admin can remove members but no other
  // admin; an owner can remove both.
  if (target->role == "owner" || (c->role == "admin" && target->role != "member")) {
    return refuse(response, 403, "you can't remove that member");
  }
  // Copied first, because target points into the list that erase_if is about to shift.
  const std::string account = target->account_id;
  std::erase_if(c->org->members, [&](const Member& m) { return m.account_id == account; });
  send_view(state, response, *c);
}

void member_put(State& state, const Request& request, Response& response) {
  auto c = caller(state, request, response);
  if (!c || !allowed(*c, response, true)) return;
  auto body = object_body(request, response);
  if (!body) return;
  auto role = text_member(*body, "role");
  if (!role || !role_word(*role)) return refuse(response, 400, "a role is owner, admin or member");
  Member* target = member_by_account(*c->org, raw_segment(request, 3));
  if (!target) return refuse(response, 404, "no such member");
  // Only an owner gets this far, so this also stops owners from lowering their own role and
  // leaving the organisation without one.
  if (target->role == "owner") return refuse(response, 403, "the owner's role changes only by handing it on");
  // Handing on takes two steps: the caller drops to admin, then the target is raised below. With A
  // as owner and B as member, putting "owner" on B leaves A as admin and B as owner. The roles
  // change in place, so target stays valid through the loop.
  if (*role == "owner") {
    for (Member& m : c->org->members) {
      if (m.email == c->session.email) m.role = "admin";
    }
  }
  target->role = *role;
  send_view(state, response, *c);
}

// A missing file reads as an empty string. That can't pass for a published record, since each
// record value begins with "korvale-verify=".
std::string read_dns(const State& state, const std::string& name) {
  std::ifstream in(state.options.dir / "dns" / name);
  std::ostringstream text;
  text << in.rdbuf();
  // Newlines and blanks at the end are dropped, so a file written with a final line break still
  // matches: "x \n" becomes "x". Blanks at the start stay and make the comparison fail.
  std::string value = text.str();
  while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
  return value;
}

Json* domain_of(Org& org, const std::string& name) {
  for (Json& d : org.domains) {
    if (d["name"] == name) return &d;
  }
  return nullptr;
}

void domain_post(State& state, const Request& request, Response& response) {
  auto c = caller(state, request, response);
  if (!c || !allowed(*c, response, true)) return;
  auto body = object_body(request, response);
  if (!body) return;
  auto name = text_member(*body, "domain");
  if (!name || name->find('.') == std::string::npos) return refuse(response, 400, "that is not a domain");
  if (domain_of(*c->org, *name)) return refuse(response, 409, "that domain is claimed already");
  // A claim starts unverified with its own value to publish. For example.com the record name is
  // "_korvale.example.com", which is also the file name that read_dns opens.
  c->org->domains.push_back({{"name", *name}, {"verified", false}, {"record_name", "_korvale." + *name},
                             {"record_value", state.fresh("korvale-verify=")}});
  send_view(state, response, *c);
}

void domain_verify(State& state, const Request& request, Response& response) {
  auto c = caller(state, request, response);
  if (!c || !allowed(*c, response, true)) return;
  Json* domain = domain_of(*c->org, raw_segment(request, 3));
  if (!domain) return refuse(response, 404, "that domain is not claimed");
  // The file is read anew at each call, so the client can simply try again after the 409. Once
  // set, "verified" stays true even if the file goes away; only deleting the claim ends it.
  if (read_dns(state, (*domain)["record_name"]) != (*domain)["record_value"].get<std::string>()) {
    return refuse(response, 409, "the TXT record is not there yet");
  }
  (*domain)["verified"] = true;
  send_view(state, response, *c);
}

void domain_delete(State& state, const Request& request, Response& response) {
  auto c = caller(state, request, response);
  if (!c || !allowed(*c, response, true)) return;
  // The name is checked first, because an erase that matches nothing would look like success.
  const std::string name = raw_segment(request, 3);
  if (!domain_of(*c->org, name)) return refuse(response, 404, "that domain is not claimed");
  std::erase_if(c->org->domains, [&](const Json& d) { return d["name"] == name; });
  send_view(state, response, *c);
}

void sso_post(State& state, const Request& request, Response& response) {
  auto c = caller(state, request, response);
  if (!c || !allowed(*c, response, true)) return;
  auto body = object_body(request, response);
  if (!body) return;
  // Missing members become "", which the two checks below refuse, so absent and empty are treated
  // alike.
  auto issuer = text_member(*body, "issuer").value_or("");
  auto client_id = text_member(*body, "client_id").value_or("");
  auto secret = text_member(*body, "client_secret").value_or("");
  if (!issuer.starts_with("https://")) return refuse(response, 400, "the issuer is an https address");
  if (client_id.empty() || secret.empty()) return refuse(response, 400, "the client id and secret are both needed");
  // The secret must be sent but is not stored, so the view can't give it back. A second call
  // replaces the whole entry, with a new "since".
  c->org->sso = Json{{"issuer", issuer}, {"client_id", client_id}, {"since", static_cast<std::int64_t>(++state.counter)},
                     {"redirect_uri", state.base_url() + "/v1/sso/callback"}};
  send_view(state, response, *c);
}

void sso_delete(State& state, const Request& request, Response& response) {
  auto c = caller(state, request, response);
  if (!c || !allowed(*c, response, true)) return;
  // Resetting an empty value does nothing, so the call succeeds with the view even when no single
  // sign-on was set.
  c->org->sso.reset();
  send_view(state, response, *c);
}

void directory_post(State& state, const Request& request, Response& response) {
  auto c = caller(state, request, response);
  if (!c || !allowed(*c, response, true)) return;
  // An existing directory keeps its "since" and its counts; only the token below is new.
  if (!c->org->directory) {
    c->org->directory =
        Json{{"since", static_cast<std::int64_t>(++state.counter)}, {"users", 0}, {"active", 0}, {"waiting", 0}};
  }
  // Each call replaces the token, so posting again is how an owner changes it. The answer is the
  // one chance to read it.
  c->org->directory_token = state.fresh("scim_");
  answer(response, {{"token", c->org->directory_token}, {"path", "/scim/v2"}});
}

void directory_delete(State& state, const Request& request, Response& response) {
  auto c = caller(state, request, response);
  if (!c || !allowed(*c, response, true)) return;
  // Entry and token go together; the entry alone would vanish from the view while the token stayed
  // in the state.
  c->org->directory.reset();
  c->org->directory_token.clear();
  send_view(state, response, *c);
}

void policy_put(State& state, const Request& request, Response& response) {
  auto c = caller(state, request, response);
  if (!c || !allowed(*c, response, false)) return;
  auto body = object_body(request, response);
  if (!body) return;
  // The body replaces the policy whole and is not merged: after {"a":1} and then {"b":2} only b is
  // left. Its members are not checked.
  c->org->policy = *body;
  send_view(state, response, *c);
}

void shared_put(State& state, const Request& request, Response& response) {
  auto c = caller(state, request, response);
  if (!c || !allowed(*c, response, false)) return;
  auto body = object_body(request, response);
  if (!body) return;
  auto it = body->find("updated_ms");
  auto text = text_member(*body, "body");
  // The type is checked before the get<std::uint64_t>() below. A negative number, a fraction or a
  // number sent as text is refused.
  if (it == body->end() || !it->is_number_unsigned() || !text) {
    return refuse(response, 400, "a shared document has updated_ms and body");
  }
  const std::string name = raw_segment(request, 3);
  const auto updated = it->get<std::uint64_t>();
  auto held = c->org->shared.find(name);
  // The newest copy wins; an older one is answered with what is held.
  if (held == c->org->shared.end() || held->second["updated_ms"].get<std::uint64_t>() < updated) {
    // A replaced document gets a new seq and so moves to the end of the feed, where clients whose
    // cursor had passed it see it again. A losing copy uses up no number.
    c->org->shared[name] = Json{{"name", name}, {"updated_ms", updated}, {"body", *text},
                                {"by", c->session.email}, {"seq", ++c->org->seq}};
  }
  // Looked up again by name, as held is still the end iterator after a first insert. A sender
  // whose copy lost can tell by the "updated_ms" and "by" it gets back.
  answer(response, c->org->shared[name]);
}

void shared_get(State& state, const Request& request, Response& response) {
  auto c = caller(state, request, response);
  if (!c) return;
  // The flag clears itself, so one feed request gets the 409 and the next one is served as usual.
  if (state.reset_feed_once) {
    state.reset_feed_once = false;
    return refuse(response, 409, "the feed was reset");
  }
  // Without "since" the whole feed is listed: shared_put raises seq before using it, so the
  // numbers start above 0.
  const std::uint64_t since = request.has_param("since") ? std::stoull(request.get_param_value("since")) : 0;
  std::vector<Json> docs;
  for (const auto& [name, doc] : c->org->shared) {
    if (doc["seq"].get<std::uint64_t>() > since) docs.push_back(doc);
  }
  // The documents are held by name, but paging works only in seq order: cutting an unsorted list
  // would let the cursor jump over documents not yet sent.
  std::sort(docs.begin(), docs.end(), [](const Json& a, const Json& b) { return a["seq"] < b["seq"]; });
  // Must be worked out before the resize, which would hide that anything was left over.
  const bool more = docs.size() > state.options.page_size;
  if (more) docs.resize(state.options.page_size);
  // The cursor is the last seq sent, or the caller's own "since" when nothing is new. With a page
  // size of 2 and numbers 3, 5 and 9, the first call sends 3 and 5 with cursor 5 and more = true;
  // asking since 5 sends 9 with more = false.
  const std::uint64_t cursor = docs.empty() ? since : docs.back()["seq"].get<std::uint64_t>();
  answer(response, {{"docs", Json(docs)}, {"cursor", cursor}, {"more", more}});
}

void org_leave(State& state, const Request& request, Response& response) {
  auto c = caller(state, request, response);
  if (!c) return;
  // Without this the organisation could end up with no owner, and the calls that only an owner may
  // make would be closed to everyone left.
  if (c->role == "owner") return refuse(response, 403, "the owner hands the organisation on before leaving");
  std::erase_if(c->org->members, [&](const Member& m) { return m.email == c->session.email; });
  // An empty object and no view, since the caller is no longer a member.
  answer(response, Json::object());
}

}  // namespace

// Appends to the table that routes() builds and leaves the rows already in it alone. In the
// patterns ([^/]+) covers a single path segment, so deleting an invitation can't match a path that
// goes on with "/accept". The handlers take that segment with raw_segment and not from the match.
void add_org_routes(std::vector<Route>& table) {
  const Route rows[] = {
      {"POST", "/v1/orgs", org_create},
      {"GET", "/v1/org", org_get},
      {"POST", "/v1/org/invites", invite_post},
      {"POST", "/v1/org/invites/revoke", invite_revoke},
      {"GET", "/v1/org/invitations", invitations_get},
      {"POST", R"(/v1/org/invitations/([^/]+)/accept)", invitation_accept},
      {"DELETE", R"(/v1/org/invitations/([^/]+))", invitation_decline},
      {"DELETE", R"(/v1/org/members/([^/]+))", member_delete},
      {"PUT", R"(/v1/org/members/([^/]+))", member_put},
      {"POST", "/v1/org/domains", domain_post},
      {"POST", R"(/v1/org/domains/([^/]+)/verify)", domain_verify},
      {"DELETE", R"(/v1/org/domains/([^/]+))", domain_delete},
      {"POST", "/v1/org/sso", sso_post},
      {"DELETE", "/v1/org/sso", sso_delete},
      {"POST", "/v1/org/directory", directory_post},
      {"DELETE", "/v1/org/directory", directory_delete},
      {"PUT", "/v1/org/policy", policy_put},
      {"PUT", R"(/v1/org/shared/([^/]+))", shared_put},
      {"GET", "/v1/org/shared", shared_get},
      {"POST", "/v1/org/leave", org_leave},
  };
  table.insert(table.end(), std::begin(rows), std::end(rows));
}

}  // namespace cloud_standin
