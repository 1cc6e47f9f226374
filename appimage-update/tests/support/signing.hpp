/*
 * Builds the key and signature texts that verify_signature reads. TestKey::make comes first, as it
 * starts libsodium and fills the key pair; public_key and sign then wrap binary records in two
 * layers of Base64 with comment lines between. The layout is written out here separately from the
 * decoder, so a change to it has to be made on both sides.
 */
#pragma once
// Makes minisign-scheme keys and signatures for tests, with libsodium.

#include <sodium.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace testsupport {

inline std::string b64(const std::string& bytes) {
  // The length macro counts the closing NUL: 3 bytes give 5, cut to 4 below.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

struct TestKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk{};

  static TestKey make() {
    if (sodium_init() < 0) std::abort();
    TestKey k;
    crypto_sign_keypair(k.pk.data(), k.sk.data());
    // The id is random and not derived from the key, so a test may copy it onto another key.
    randombytes_buf(k.key_id.data(), k.key_id.size());
    return k;
  }

  // Base64 of the public-key file, as the build's setting holds it.
  std::string public_key() const {
    // Explicit lengths are needed because ids and keys can contain zero bytes, where a C string
    // would end.
    std::string bin = "Ed" + std::string(reinterpret_cast<const char*>(key_id.data()), 8) +
                      std::string(reinterpret_cast<const char*>(pk.data()), pk.size());
    return b64("untrusted comment: minisign public key: 0123456789ABCDEF\n" + b64(bin) + "\n");
  }

  // Base64 of a signature file over `data`. `algorithm` "ED" signs the BLAKE2b-512 hash; the
  // trusted comment names no file unless `trusted` does ("...\tfile:{name}").
  std::string sign(const std::string& data, const std::string& algorithm = "ED",
                   const std::string& trusted = "timestamp:1700000000") const {
    std::array<unsigned char, crypto_sign_BYTES> sig{};
    // Any other text, such as "XX", signs the raw data and is written into the record as given.
    if (algorithm == "ED") {
      std::array<unsigned char, crypto_generichash_BYTES_MAX> h{};
      crypto_generichash(h.data(), h.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                         0);
      crypto_sign_detached(sig.data(), nullptr, h.data(), h.size(), sk.data());
    } else {
      crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                           sk.data());
    }
    std::string sig_s(reinterpret_cast<const char*>(sig.data()), sig.size());
    std::string global_msg = sig_s + trusted;
    std::array<unsigned char, crypto_sign_BYTES> global{};
    crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const unsigned char*>(global_msg.data()),
                         global_msg.size(), sk.data());
    // algorithm must be two characters long, or the record misses its 74 bytes and is refused as
    // badly encoded.
    std::string line = algorithm + std::string(reinterpret_cast<const char*>(key_id.data()), 8) + sig_s;
    return b64("untrusted comment: signature from minisign secret key\n" + b64(line) + "\ntrusted comment: " + trusted +
               "\n" + b64(std::string(reinterpret_cast<const char*>(global.data()), global.size())) + "\n");
  }
};

inline std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

}  // namespace testsupport
