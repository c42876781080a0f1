#pragma once

#include <string>

// A certificate authority of a test's own, made afresh in a folder: its
// certificate (what the client under test trusts, in place of the system's
// store) and a server certificate it signed for 127.0.0.1, "localhost" and
// "push.korvale.test" (a name only a test's redirection leads anywhere).
namespace companion_standin {

struct TestCa {
  std::string folder;
  std::string ca_file;    // PEM certificate of the authority
  std::string cert_file;  // PEM server certificate
  std::string key_file;   // PEM server key
  std::string cert_pem;   // the same two, in memory
  std::string key_pem;
};

// Writes the three files into `folder`, which must exist.
TestCa make_test_ca(const std::string& folder);

}  // namespace companion_standin
