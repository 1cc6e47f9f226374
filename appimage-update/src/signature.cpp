// minisign-scheme signatures: a public-key file ("Ed", key id, Ed25519 key) and a signature file
// (algorithm, key id, signature of the data, a trusted comment and a signature over both).
#include <sodium.h>

#include <array>
#include <cstring>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "appimage_update/self_update.hpp"

namespace appimage_update {

namespace {

constexpr const char* kInvalidEncoding = "Invalid encoding in the key or signature data";
// The space at the end belongs to the prefix. What follows it enters the signed message byte for
// byte, so a leftover space would break the check.
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Padding is optional; the key text of the build has none.
zelk::Result<std::string> base64_decode(std::string_view text) {
  // Trimming comes before the '=' loop, since a line end behind the padding would hide it.
  text = trim(text);
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // The 3 spare bytes keep the buffer non-empty even for empty text; it is cut to the decoded
  // length below.
  std::string out(text.size() * 3 / 4 + 3, '\0');
  size_t len = 0;
  const char* end = nullptr;
  // Given an end pointer, the decoder can stop at a foreign character without reporting failure,
  // so end must also have reached the end of the text. "not base64!" stops at the space and
  // reports offset 3.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, &end, sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0 ||
      end != text.data() + text.size()) {
    size_t at = end ? static_cast<size_t>(end - text.data()) : 0;
    return zelk::Error::message(fmt::format("Invalid Base64 text at offset {}", at));
  }
  out.resize(len);
  return out;
}

// The lines of a decoded file, without their line ends.
std::vector<std::string_view> lines_of(std::string_view s) {
  // The views point into the caller's text, which has to outlive them.
  std::vector<std::string_view> out;
  while (!s.empty()) {
    auto nl = s.find('\n');
    std::string_view line = s.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    // A last line without a newline ends here. A closing newline adds no empty line: "a\n" gives
    // one line, "a\n\n" gives two.
    if (nl == std::string_view::npos) break;
    s.remove_prefix(nl + 1);
  }
  return out;
}

// Taken from a record of 42 bytes: 2 algorithm letters, checked and then dropped, 8 bytes of key
// id and 32 of key.
struct PublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key{};
};

// The first three fields come from one record of 2 + 8 + 64 = 74 bytes. global_signature has a
// line of its own and covers the signature bytes followed by trusted_comment.
struct Signature {
  std::array<unsigned char, 2> algorithm{};
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, crypto_sign_BYTES> signature{};
  std::string trusted_comment;
  std::array<unsigned char, crypto_sign_BYTES> global_signature{};
};

// Base64 comes off twice: from the whole file, then from its second line. The first line is a free
// comment and is not read.
zelk::Result<PublicKey> decode_public_key(const std::string& b64) {
  auto file = base64_decode(b64);
  if (!file) return std::move(file).error();
  auto lines = lines_of(*file);
  if (lines.size() < 2) return zelk::Error::message(kInvalidEncoding);
  auto bin = base64_decode(lines[1]);
  if (!bin) return std::move(bin).error();
  // The exact size is what makes the fixed offsets below valid: the id at 2, the key at 10.
  if (bin->size() != 2 + 8 + crypto_sign_PUBLICKEYBYTES) return zelk::Error::message(kInvalidEncoding);
  if (bin->compare(0, 2, "Ed") != 0)
    return zelk::Error::message("This signature algorithm is not supported by this implementation");
  PublicKey pk;
  std::memcpy(pk.key_id.data(), bin->data() + 2, 8);
  std::memcpy(pk.key.data(), bin->data() + 10, pk.key.size());
  return pk;
}

zelk::Result<Signature> decode_signature(const std::string& b64) {
  auto file = base64_decode(b64);
  if (!file) return std::move(file).error();
  auto lines = lines_of(*file);
  if (lines.size() < 4 || !lines[2].starts_with(kTrustedPrefix)) return zelk::Error::message(kInvalidEncoding);
  auto bin = base64_decode(lines[1]);
  if (!bin) return std::move(bin).error();
  auto global = base64_decode(lines[3]);
  if (!global) return std::move(global).error();
  if (bin->size() != 2 + 8 + crypto_sign_BYTES || global->size() != crypto_sign_BYTES)
    return zelk::Error::message(kInvalidEncoding);
  Signature sig;
  // Copied without a check; verify_signature decides which algorithms it accepts.
  std::memcpy(sig.algorithm.data(), bin->data(), 2);
  std::memcpy(sig.key_id.data(), bin->data() + 2, 8);
  std::memcpy(sig.signature.data(), bin->data() + 10, sig.signature.size());
  // Has to be a copy, as lines points into file, which ends with this function.
  sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  std::memcpy(sig.global_signature.data(), global->data(), sig.global_signature.size());
  return sig;
}

// The "file:" field of a trusted comment ("timestamp:1700000000\tfile:zelk.AppImage\thashed").
std::optional<std::string_view> trusted_file_name(std::string_view comment) {
  // Fields are split at tabs alone, so a name with spaces stays whole. The first "file:" field
  // wins, and without one the caller skips the name comparison.
  while (!comment.empty()) {
    const auto tab = comment.find('\t');
    std::string_view field = comment.substr(0, tab);
    if (field.starts_with("file:")) return field.substr(5);
    if (tab == std::string_view::npos) break;
    comment.remove_prefix(tab + 1);
  }
  return std::nullopt;
}

}  // namespace

zelk::Result<void> verify_signature(const std::vector<std::uint8_t>& data, const std::string& signature_b64,
                                    const std::string& public_key_b64, std::string_view file_name) {
  // sodium_init returns 1 when the library is already set up, so repeated calls are fine and only
  // a negative value is a failure.
  if (sodium_init() < 0) return zelk::Error::message("failed to start the signature verifier");
  auto pk = decode_public_key(public_key_b64);
  if (!pk) return std::move(pk).error();
  auto sig = decode_signature(signature_b64);
  if (!sig) return std::move(sig).error();

  // "Ed" signs the data itself, "ED" its BLAKE2b-512 hash (minisign's default for large files).
  bool prehashed;
  if (std::memcmp(sig->algorithm.data(), "ED", 2) == 0) {
    prehashed = true;
  } else if (std::memcmp(sig->algorithm.data(), "Ed", 2) == 0) {
    prehashed = false;
  } else {
    return zelk::Error::message("Unexpected signature algorithm");
  }
  // The id is not part of any signed message. Another key carrying the same id gets past this line
  // and fails at the signature check; the comparison serves to give a clearer error.
  if (sig->key_id != pk->key_id)
    return zelk::Error::message("The signature was created with a different key than the one provided");

  constexpr const char* kFailed = "The signature verification failed";
  int rc;
  if (prehashed) {
    // BYTES_MAX is 64 bytes, the 512-bit digest. The hash takes no key, hence the null pointer and
    // zero length.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
    rc = crypto_sign_verify_detached(sig->signature.data(), hash.data(), hash.size(), pk->key.data());
  } else {
    rc = crypto_sign_verify_detached(sig->signature.data(), data.data(), data.size(), pk->key.data());
  }
  if (rc != 0) return zelk::Error::message(kFailed);

  // The trusted comment is bound to the signature, so it cannot be swapped.
  std::string global_msg(reinterpret_cast<const char*>(sig->signature.data()), sig->signature.size());
  // Signature bytes, then the comment, with no prefix or line end between or after them. Any other
  // layout would make properly signed files fail.
  global_msg += sig->trusted_comment;
  if (crypto_sign_verify_detached(sig->global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(global_msg.data()), global_msg.size(),
                                  pk->key.data()) != 0)
    return zelk::Error::message(kFailed);

  // Only now is the comment known to be the signer's own.
  if (auto signed_name = trusted_file_name(sig->trusted_comment); signed_name && *signed_name != file_name)
    return zelk::Error::message(fmt::format("{}: the signature is for the file `{}`, but the package URL names `{}`",
                                            kFailed, *signed_name, file_name));
  return zelk::ok();
}

}  // namespace appimage_update
