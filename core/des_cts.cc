/*
 * Turns a pass phrase into a DES key and enciphers or deciphers texts without changing their
 * length. The constructor fetches the cipher from a private OpenSSL context and keys one cipher
 * context for each direction. OpenSSL is handed single ECB blocks; Encipher and Decipher do the
 * chaining and stealing themselves, starting each call from a zero block, so one call does not
 * depend on the last.
 */
#include "core/des_cts.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <array>
#include <cstring>
#include <mutex>

#include "core/errors.h"

namespace core {

namespace {

constexpr size_t kBlock = 8;
using TBlock = std::array<unsigned char, kBlock>;

// One library context with the legacy and default providers for the whole
// process, made on first use.
OSSL_LIB_CTX* LegacyContext() {
  // The initialiser runs once, even with several threads, and a failed load is kept too: later
  // calls get the same null without a new try.
  static OSSL_LIB_CTX* ctx = [] {
    OSSL_LIB_CTX* c = OSSL_LIB_CTX_new();
    if (c == nullptr) return c;
    if (OSSL_PROVIDER_load(c, "legacy") == nullptr || OSSL_PROVIDER_load(c, "default") == nullptr) {
      OSSL_LIB_CTX_free(c);
      return static_cast<OSSL_LIB_CTX*>(nullptr);
    }
    return c;
  }();
  return ctx;
}

}  // namespace

uint16_t Crc16Standard(std::string_view bytes) {
  uint16_t crc = 0;
  for (unsigned char b : bytes) {
    crc ^= b;
    // Bits leave at the low end, so the polynomial is used bit-reversed. The single byte 1 ends as
    // 0xC0C1 after the eight steps.
    for (int i = 0; i < 8; ++i)
      crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

std::string DesKeyFromPassPhrase(std::string_view passPhrase) {
  std::string key;
  std::string material(passPhrase);
  // Room for the counter byte, which each round overwrites in place, so even an empty pass phrase
  // yields eight key bytes.
  material.push_back('\0');
  for (int i = 0; i < 4; ++i) {
    material.back() = static_cast<char>(i);
    const uint16_t crc = Crc16Standard(material);
    key.push_back(static_cast<char>(crc & 0xFF));
    key.push_back(static_cast<char>(crc >> 8));
  }
  OPENSSL_cleanse(material.data(), material.size());
  return key;
}

struct TDesCts::TState {
  EVP_CIPHER* cipher = nullptr;
  EVP_CIPHER_CTX* enc = nullptr;
  EVP_CIPHER_CTX* dec = nullptr;
  // The free functions accept null, so a state left half built by a throwing constructor is
  // released correctly too.
  ~TState() {
    EVP_CIPHER_CTX_free(enc);
    EVP_CIPHER_CTX_free(dec);
    EVP_CIPHER_free(cipher);
  }
  void Block(EVP_CIPHER_CTX* ctx, const unsigned char* in, unsigned char* out) const {
    int n = 0;
    if (EVP_CipherUpdate(ctx, out, &n, in, static_cast<int>(kBlock)) != 1 || n != kBlock)
      throw Exception("DES block operation failed");
  }
  TBlock E(const TBlock& in) const {
    TBlock out;
    Block(enc, in.data(), out.data());
    return out;
  }
  TBlock D(const TBlock& in) const {
    TBlock out;
    Block(dec, in.data(), out.data());
    return out;
  }
};

TDesCts::TDesCts(std::string_view passPhrase) : state_(std::make_unique<TState>()) {
  OSSL_LIB_CTX* ctx = LegacyContext();
  if (ctx != nullptr) state_->cipher = EVP_CIPHER_fetch(ctx, "DES-ECB", nullptr);
  if (state_->cipher == nullptr)
    throw Exception("DES is not available: the OpenSSL legacy provider cannot be loaded");
  std::string keyText = DesKeyFromPassPhrase(passPhrase);
  const auto* key = reinterpret_cast<const unsigned char*>(keyText.data());
  state_->enc = EVP_CIPHER_CTX_new();
  state_->dec = EVP_CIPHER_CTX_new();
  if (state_->enc == nullptr || state_->dec == nullptr ||
      EVP_CipherInit_ex2(state_->enc, state_->cipher, key, nullptr, 1, nullptr) != 1 ||
      EVP_CipherInit_ex2(state_->dec, state_->cipher, key, nullptr, 0, nullptr) != 1)
    throw Exception("DES key set-up failed");
  // Without this the deciphering context would hold back its latest block, and Block would throw
  // on a count of 0.
  EVP_CIPHER_CTX_set_padding(state_->enc, 0);
  EVP_CIPHER_CTX_set_padding(state_->dec, 0);
  OPENSSL_cleanse(keyText.data(), keyText.size());
}

TDesCts::~TDesCts() = default;

namespace {

TBlock Load(std::string_view s, size_t at) {
  TBlock b{};
  // A short last block keeps zeros after its text, the padding that Decipher counts on. The offset
  // must not pass the end, or the subtraction wraps.
  std::memcpy(b.data(), s.data() + at, std::min(kBlock, s.size() - at));
  return b;
}

TBlock Xor(TBlock a, const TBlock& b) {
  for (size_t i = 0; i < kBlock; ++i) a[i] ^= b[i];
  return a;
}

void Append(std::string& out, const TBlock& b, size_t n = kBlock) {
  out.append(reinterpret_cast<const char*>(b.data()), n);
}

}  // namespace

std::string TDesCts::Encipher(std::string_view p) const {
  std::string out;
  out.reserve(p.size());
  const size_t whole = p.size() / kBlock, rest = p.size() % kBlock;
  TBlock chain{};
  if (whole == 0) {
    const TBlock k = state_->E(chain);
    for (size_t i = 0; i < rest; ++i) out.push_back(static_cast<char>(p[i] ^ k[i]));
    return out;
  }
  for (size_t b = 0; b < whole; ++b) {
    chain = state_->E(Xor(Load(p, b * kBlock), chain));
    // With a partial block to follow, the last whole block is held back, as only its head goes
    // out.
    if (b + 1 < whole || rest == 0) Append(out, chain);
  }
  if (rest != 0) {
    const TBlock last = state_->E(Xor(Load(p, whole * kBlock), chain));
    // For 13 bytes, 5 bytes of the first cipher block and then 8 of the last make 13 again.
    Append(out, chain, rest);
    Append(out, last);
  }
  return out;
}

std::string TDesCts::Decipher(std::string_view c) const {
  std::string out;
  out.reserve(c.size());
  const size_t whole = c.size() / kBlock, rest = c.size() % kBlock;
  TBlock chain{};
  if (whole == 0) {
    const TBlock k = state_->E(chain);
    for (size_t i = 0; i < rest; ++i) out.push_back(static_cast<char>(c[i] ^ k[i]));
    return out;
  }
  // With a partial block the cipher text ends with the stolen head of the
  // last whole block (rest bytes) and the final full block.
  const size_t plainWhole = rest == 0 ? whole : whole - 1;
  // For 20 bytes, whole is 2, rest 4 and plainWhole 1: bytes 0 to 7 are done here, the head is at
  // 8 and the final block at 12.
  for (size_t b = 0; b < plainWhole; ++b) {
    const TBlock cb = Load(c, b * kBlock);
    Append(out, Xor(state_->D(cb), chain));
    chain = cb;
  }
  if (rest != 0) {
    const size_t headAt = plainWhole * kBlock;
    const TBlock final = Load(c, headAt + rest);
    const TBlock z = state_->D(final);  // last whole cipher block XOR padded plain
    TBlock lastWhole = Load(c, headAt);
    // The padded plain text is zero from rest on, so there z holds the very cipher bytes that were
    // not stored.
    for (size_t i = rest; i < kBlock; ++i) lastWhole[i] = z[i];
    Append(out, Xor(state_->D(lastWhole), chain));
    TBlock tail = Xor(z, lastWhole);
    Append(out, tail, rest);
  }
  return out;
}

}  // namespace core
