#pragma once
// Signed interface packages and feeds made in a test, with a key pair made for it.
#include <map>
#include <string>

namespace test_support {

struct Signer {
  Signer();                                                 // a fresh key pair
  std::string public_key_text() const;                      // base32, as the build setting holds it
  std::string sign_text(const std::string& message) const;  // base32 signature
  std::string secret_key;
  std::string public_key;
};

struct PackageSpec {
  std::string version = "0.3.0";
  unsigned long long revision = 1;
  std::string min_shell = "0.2.0";
  std::string max_shell = "0.9.0";
  std::map<std::string, std::string> files = {{"index.html", "<html>pkg</html>"}, {"app.js", "run()"}};
};

std::string manifest_json(const PackageSpec& spec);
// A ZIP holding manifest.json, manifest.sig and the files.
std::string build_package(const Signer& signer, const PackageSpec& spec);
// Same, from manifest bytes and a signature text given as they are.
std::string build_zip(const std::map<std::string, std::string>& entries);

}  // namespace test_support
