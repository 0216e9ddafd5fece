/*
 * Builds signed packages in memory for the tests. The manifest is rendered from a spec, signed as
 * the exact text that goes into the archive, and zipped beside the files it lists.
 */
#include "tests/support/ui_package.hpp"

#include <nlohmann/json.hpp>

#include "platform/crypto/digest.hpp"
#include "platform/crypto/ed25519.hpp"
#include "platform/zip/zip.hpp"
#include "ui-update/crypto.hpp"

namespace test_support {

Signer::Signer() {
  auto pair = platform::crypto::ed25519::generate();
  secret_key = pair.secret_key;
  public_key = pair.public_key;
}

std::string Signer::public_key_text() const { return quillmoor_ui_update::base32_encode(public_key) + "\n"; }

std::string Signer::sign_text(const std::string& message) const {
  return quillmoor_ui_update::base32_encode(platform::crypto::ed25519::sign(message, secret_key));
}

std::string manifest_json(const PackageSpec& spec) {
  nlohmann::ordered_json m;
  m["schema"] = 1;
  m["version"] = spec.version;
  m["revision"] = spec.revision;
  m["minShell"] = spec.min_shell;
  m["maxShell"] = spec.max_shell;
  m["apiVersion"] = 1;
  m["notes"] = "notes";
  m["files"] = nlohmann::ordered_json::array();
  // Size and digest are taken from the spec's own data, so a test that wants a mismatch has to
  // change the archive entries afterwards.
  for (const auto& [path, data] : spec.files)
    m["files"].push_back({{"path", path}, {"size", data.size()}, {"sha256", platform::crypto::sha256_hex(data)}});
  return m.dump(2);
}

std::string build_zip(const std::map<std::string, std::string>& entries) {
  platform::zip::Writer writer;
  for (const auto& [name, data] : entries) (void)writer.add(name, data);
  return *writer.finish();
}

std::string build_package(const Signer& signer, const PackageSpec& spec) {
  // A copy, so the manifest and signature added here stay out of the spec, whose files are what
  // the manifest lists.
  auto entries = spec.files;
  entries["manifest.json"] = manifest_json(spec);
  entries["manifest.sig"] = signer.sign_text(entries["manifest.json"]);
  return build_zip(entries);
}

}  // namespace test_support
