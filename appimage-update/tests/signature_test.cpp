#include <gtest/gtest.h>

#include "appimage_update/self_update.hpp"
#include "support/signing.hpp"

using appimage_update::verify_signature;
using testsupport::b64;
using testsupport::bytes_of;
using testsupport::TestKey;

TEST(Signature, GoodSignaturesVerify) {
  TestKey key = TestKey::make();
  const std::string data = "new image bytes";
  for (const char* alg : {"ED", "Ed"}) {
    auto r = verify_signature(bytes_of(data), key.sign(data, alg), key.public_key());
    EXPECT_TRUE(r.ok()) << alg << ": " << r.error().display();
  }
}

TEST(Signature, BadSignaturesAreRefusedWithTheirText) {
  TestKey key = TestKey::make();
  TestKey other = TestKey::make();
  TestKey same_id = TestKey::make();
  same_id.key_id = key.key_id;  // another key claiming the same identifier
  const std::string data = "new image bytes";
  const std::string good = key.sign(data);

  // A signature file whose trusted comment was edited after signing.
  std::string tampered_comment;
  {
    std::string sig = key.sign(data, "ED", "timestamp:1");
    std::string decoded(sig.size(), '\0');
    size_t len = 0;
    sodium_base642bin(reinterpret_cast<unsigned char*>(decoded.data()), decoded.size(), sig.data(), sig.size(),
                      nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL);
    decoded.resize(len);
    decoded.replace(decoded.find("timestamp:1"), 11, "timestamp:2");
    tampered_comment = b64(decoded);
  }

  struct Case { const char* name; std::string data, signature, key, text; };
  const Case cases[] = {
      {"changed data", "new image byteZ", good, key.public_key(), "The signature verification failed"},
      {"other key", data, other.sign(data), key.public_key(),
       "The signature was created with a different key than the one provided"},
      {"forged key id", data, same_id.sign(data), key.public_key(), "The signature verification failed"},
      {"edited trusted comment", data, tampered_comment, key.public_key(), "The signature verification failed"},
      {"unknown algorithm", data, key.sign(data, "XX"), key.public_key(), "Unexpected signature algorithm"},
      {"signature not base64", data, "%%%", key.public_key(), "Invalid Base64 text at offset 0"},
      {"key not base64", data, good, "not base64!", "Invalid Base64 text at offset 3"},
      {"key file truncated", data, good, b64("untrusted comment: x\n"), "Invalid encoding in the key or signature data"},
      {"signature without trusted comment", data, b64("untrusted comment: x\nAAAA\n"), key.public_key(),
       "Invalid encoding in the key or signature data"},
  };
  for (const auto& c : cases) {
    auto r = verify_signature(bytes_of(c.data), c.signature, c.key);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().display(), c.text) << c.name;
  }
}
