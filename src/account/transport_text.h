// What a transport failure of the HTTP client tells the user, after
// "Korvale could not reach its service: ": what went wrong, in plain words,
// with the address it went wrong at and what to try. The library's own
// description appears only beside such words, for the rare failures that
// have no sentence of their own.
#pragma once

#include <string>
#include <string_view>

namespace account {

// `code` is the libcurl result (a CURLcode), `library` the library's own
// description of it, `url` the address asked.
std::string transport_text(int code, std::string_view library, std::string_view url);

// "host:port" of an address ("127.0.0.1:8080", "korvale.example"), for texts.
std::string_view address_shown(std::string_view url);

}  // namespace account
