#include "platform/http/failure.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "platform/http/address.h"

namespace http {
namespace {

Failure::Kind kind_of(int code) {
  switch (static_cast<CURLcode>(code)) {
    case CURLE_COULDNT_CONNECT:
      return Failure::Kind::CouldNotConnect;
    case CURLE_COULDNT_RESOLVE_HOST:
      return Failure::Kind::NotFound;
    case CURLE_COULDNT_RESOLVE_PROXY:
      return Failure::Kind::ProxyNotFound;
    case CURLE_OPERATION_TIMEDOUT:
      return Failure::Kind::TimedOut;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR:
      return Failure::Kind::Unverified;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
      return Failure::Kind::BrokeOff;
    default:
      return Failure::Kind::Other;
  }
}

// Why an address is not followed, naming its kind alone: the rest of it is
// the service's and may carry anything.
std::string refusal_of(std::string_view url) {
  const size_t colon = url.find(':');
  std::string scheme(url.substr(0, colon == std::string_view::npos ? 0 : colon));
  const bool named = !scheme.empty() && std::ranges::all_of(scheme, [](unsigned char c) {
    return std::isalnum(c) != 0 || c == '+' || c == '-' || c == '.';
  });
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme == "http") return "plain http is used only to this computer; the address was refused";
  if (!named || scheme == "https") return "the address is not one this app follows; it was refused";
  return fmt::format("a {}: address is not a web address; it was refused", scheme);
}

}  // namespace

Failure Failure::from_library(int code, std::string library, std::string url) {
  Failure failure(kind_of(code), std::move(url), std::move(library));
  failure.library_ = true;
  return failure;
}

Failure Failure::redirected_to_plain_http(std::string url) {
  Failure failure(Kind::Refused, std::move(url), {});
  failure.redirect_ = true;
  return failure;
}

Failure Failure::too_many_redirects(std::uint32_t followed) {
  return Failure(Kind::TooManyRedirects, {}, std::to_string(followed));
}

std::string Failure::text() const {
  const std::string_view where = address_shown(url_);
  switch (kind_) {
    case Kind::NotStarted:
      return "the HTTP client could not be started";
    case Kind::Unwritable:
      return "the request could not be written";
    case Kind::Refused:
      if (redirect_) return "a redirect to plain http was refused";
      return refusal_of(url_);
    case Kind::TooManyRedirects:
      return fmt::format("more than {} redirects", detail_);
    case Kind::NotPublic:
      return fmt::format("{} is not a public address", detail_);
    case Kind::Stopped:
      return fmt::format("the answer from {} was not taken", where);
    case Kind::CouldNotConnect:
      return fmt::format("nothing answers at {}. Check that this computer is online, then try again.", where);
    case Kind::NotFound:
      return fmt::format("{} could not be found. Check that this computer is online, then try again.", where);
    case Kind::ProxyNotFound:
      return "the proxy this computer is set to use could not be found. Check its proxy setting, then try again.";
    case Kind::TimedOut:
      return fmt::format("{} did not answer in time. Try again in a moment.", where);
    case Kind::Unverified:
      return fmt::format(
          "the secure connection to {} could not be checked. A network that looks into secure connections (some "
          "workplace or hotel networks do) can cause this; try another network.",
          where);
    case Kind::BrokeOff:
      return fmt::format("the connection to {} broke off. Try again in a moment.", where);
    case Kind::Other:
      break;
  }
  return fmt::format("the connection to {} failed ({}). Check that this computer is online, then try again.", where,
                     detail_.empty() ? std::string_view("no reason given") : std::string_view(detail_));
}

std::string Failure::cause() const { return library_ && !detail_.empty() ? detail_ : text(); }

}  // namespace http
