// Single DES in cipher-text-stealing mode, the cipher of the thematic
// library's enciphered vocabulary lists, with the key made from a pass phrase
// through CRC-16.
//
// Key set-up: the 8 key bytes are the CRC-16 ("standard": polynomial 0x8005
// reflected, initial value 0; "123456789" gives 0xBB3D) of the pass phrase
// followed by one byte 0, 1, 2 and 3, each digest low byte first.
//
// Mode (no initialisation vector, i.e. a zero one): CBC over the whole
// blocks; a last partial block of r bytes is enciphered by CBC-CS1 stealing
// (the final output is the first r bytes of the last whole block's cipher
// text, then the cipher text of the partial block padded with zeros, chained
// to it). A text shorter than one block is XORed with the cipher text of the
// zero block. Cipher text and plain text have the same length.
//
// DES comes from OpenSSL's legacy provider, loaded into a library context
// of our own so the process's default context is left alone. Thread-safe:
// each TDesCts holds its own cipher state; use one per thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace core {

uint16_t Crc16Standard(std::string_view bytes);
// The 8 DES key bytes made from a pass phrase (see above).
std::string DesKeyFromPassPhrase(std::string_view passPhrase);

class TDesCts {
 public:
  // Throws core::Exception when DES is not available (no legacy provider).
  explicit TDesCts(std::string_view passPhrase);
  ~TDesCts();
  TDesCts(const TDesCts&) = delete;
  TDesCts& operator=(const TDesCts&) = delete;

  std::string Encipher(std::string_view plain) const;
  std::string Decipher(std::string_view cipher) const;

 private:
  struct TState;
  std::unique_ptr<TState> state_;
};

}  // namespace core
