/*
 * Checks verify_signature from both sides: good signatures pass under either algorithm, and each
 * kind of damage is refused with its exact text. Keys and signatures are made afresh by TestKey in
 * each test, so no key material is stored here. The last test also runs url_file_name, whose
 * result is compared with the file name in the trusted comment.
 */
#include <gtest/gtest.h>

#include "appimage_update/self_update.hpp"
#include "support/signing.hpp"

using appimage_update::url_file_name;
using appimage_update::verify_signature;
using testsupport::b64;
using testsupport::bytes_of;
using testsupport::TestKey;

TEST(Signature, GoodSignaturesVerify) {
  TestKey key = TestKey::make();
  const std::string data = "new image bytes";
  for (const char* alg : {"ED", "Ed"}) {
    // The default trusted comment has no "file:" field, so the name passed here is not compared.
    auto r = verify_signature(bytes_of(data), key.sign(data, alg), key.public_key(), "zelk.AppImage");
    // The streamed part runs only when the expectation fails, so error() is not read from a good
    // result.
    EXPECT_TRUE(r.ok()) << alg << ": " << r.error().display();
  }
}

TEST(Signature, BadSignaturesAreRefusedWithTheirText) {
  TestKey key = TestKey::make();
  TestKey other = TestKey::make();
  // A key pair of its own under a copied id: it passes the id comparison and has to be stopped by
  // the signature itself.
  TestKey same_id = TestKey::make();
  same_id.key_id = key.key_id;  // another key claiming the same identifier
  const std::string data = "new image bytes";
  const std::string good = key.sign(data);

  // A signature file whose trusted comment was edited after signing.
  std::string tampered_comment;
  {
    // sign returns Base64 of the whole file, so the edit needs a decode, a replacement and a new
    // encoding.
    std::string sig = key.sign(data, "ED", "timestamp:1");
    std::string decoded(sig.size(), '\0');
    size_t len = 0;
    sodium_base642bin(reinterpret_cast<unsigned char*>(decoded.data()), decoded.size(), sig.data(), sig.size(), nullptr,
                      &len, nullptr, sodium_base64_VARIANT_ORIGINAL);
    decoded.resize(len);
    // The new text has the same length and the data signature stays intact, so only the signature
    // over the comment can catch the change.
    decoded.replace(decoded.find("timestamp:1"), 11, "timestamp:2");
    tampered_comment = b64(decoded);
  }

  // Each row spoils one input; the expected text shows which check stopped it.
  struct Case {
    const char* name;
    std::string data, signature, key, text;
  };
  // The key is decoded before the signature, so rows about a bad signature need a valid key to
  // reach their own error. "%%%" fails at its first character, offset 0.
  const Case cases[] = {
      {"changed data", "new image byteZ", good, key.public_key(), "The signature verification failed"},
      {"other key", data, other.sign(data), key.public_key(),
       "The signature was created with a different key than the one provided"},
      {"forged key id", data, same_id.sign(data), key.public_key(), "The signature verification failed"},
      {"edited trusted comment", data, tampered_comment, key.public_key(), "The signature verification failed"},
      {"unknown algorithm", data, key.sign(data, "XX"), key.public_key(), "Unexpected signature algorithm"},
      {"signature not base64", data, "%%%", key.public_key(), "Invalid Base64 text at offset 0"},
      {"key not base64", data, good, "not base64!", "Invalid Base64 text at offset 3"},
      {"key file truncated", data, good, b64("untrusted comment: x\n"),
       "Invalid encoding in the key or signature data"},
      {"signature without trusted comment", data, b64("untrusted comment: x\nAAAA\n"), key.public_key(),
       "Invalid encoding in the key or signature data"},
  };
  for (const auto& c : cases) {
    auto r = verify_signature(bytes_of(c.data), c.signature, c.key, "zelk.AppImage");
    // Must be an ASSERT, since the next line reads an error that exists only on failure.
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().display(), c.text) << c.name;
  }
}

// A signature names the file it was made for; an older signed package under a newer manifest's
// URL is refused. Without the field nothing is compared, so signatures without it still verify.
TEST(Signature, TheSignedFileNameMustBeThePackageUrls) {
  TestKey key = TestKey::make();
  const std::string data = "new image bytes";
  // An empty text means that verification has to succeed.
  struct Case {
    const char* name;
    std::string comment, url;
    std::string text;
  };
  // The rows expect the query and fragment to be cut off and "%20" to be decoded. "%2F" is decoded
  // only after the path is split, so the name is "a/b.AppImage" and not "b.AppImage". A URL ending
  // in a slash gives an empty name, which matches no signed one.
  const Case cases[] = {
      {"same name", "timestamp:1700000000\tfile:zelk-0.2.0.AppImage", "https://p.example/v/zelk-0.2.0.AppImage", ""},
      {"minisign's hashed mark", "timestamp:1700000000\tfile:zelk-0.2.0.AppImage\thashed",
       "https://p.example/zelk-0.2.0.AppImage?token=1#top", ""},
      {"encoded in the URL", "file:zelk 0.2.0.AppImage", "https://p.example/zelk%200.2.0.AppImage", ""},
      {"no file field", "timestamp:1700000000", "https://p.example/anything.bin", ""},
      {"older package", "timestamp:1600000000\tfile:zelk-0.1.5.AppImage", "https://p.example/zelk-9.9.9.AppImage",
       "The signature verification failed: the signature is for the file `zelk-0.1.5.AppImage`, but the package "
       "URL names `zelk-9.9.9.AppImage`"},
      {"encoded slash is no folder", "file:b.AppImage", "https://p.example/a%2Fb.AppImage",
       "The signature verification failed: the signature is for the file `b.AppImage`, but the package URL names "
       "`a/b.AppImage`"},
      {"folder URL", "file:zelk.AppImage", "https://p.example/zelk.AppImage/",
       "The signature verification failed: the signature is for the file `zelk.AppImage`, but the package URL "
       "names ``"},
  };
  for (const auto& c : cases) {
    auto r = verify_signature(bytes_of(data), key.sign(data, "ED", c.comment), key.public_key(), url_file_name(c.url));
    EXPECT_EQ(r.ok() ? "" : r.error().display(), c.text) << c.name;
  }
}
