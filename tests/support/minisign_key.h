#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tn::testing {

// A key pair the minisign program makes for one test (no password), in a folder of its own that
// goes with this object, and signatures the program makes with it. Blocking; one thread.
//
//   MinisignKey key;
//   ASSERT_TRUE(key.made()) << key.failure();
//   info["TNUpdatePublicKey"] = key.publicKeyLine();
//   const auto signature = key.sign(bytes, {"-t", "version:1.4.2"});  // the .minisig's text
class MinisignKey {
 public:
  MinisignKey();
  ~MinisignKey();
  MinisignKey(const MinisignKey&) = delete;
  MinisignKey& operator=(const MinisignKey&) = delete;

  bool made() const { return !publicKeyLine_.empty(); }
  // What went wrong when the pair or a signature could not be made.
  const std::string& failure() const { return failure_; }

  // The base64 line of the public key file, and the file.
  const std::string& publicKeyLine() const { return publicKeyLine_; }
  std::string publicKeyPath() const { return folder_ + "/key.pub"; }

  // The text of the signature file that `minisign -S` writes for bytes, given further options
  // (-t comment, -l for the legacy kind, -c untrusted comment); none when minisign failed.
  std::optional<std::string> sign(const std::string& bytes, const std::vector<std::string>& options = {});
  // The same for a file that is there already; the signature file is also left at signaturePath
  // when one is given.
  std::optional<std::string> signFile(const std::string& path, const std::vector<std::string>& options = {},
                                      const std::string& signaturePath = {});

 private:
  bool run(std::vector<std::string> arguments);

  std::string folder_;
  std::string publicKeyLine_;
  std::string failure_;
};

}  // namespace tn::testing
