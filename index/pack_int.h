// Packed integers and length-prefixed strings of the index files.
//
// A packed integer is an unsigned base-128 varint: 7 bits per byte, lowest
// group first, high bit set on every byte but the last (0 -> 00, 127 -> 7F,
// 128 -> 80 01, 300 -> AC 02). The 64-bit writers take the value as unsigned
// 64-bit (a negative value takes 10 bytes), the 32-bit writers as unsigned
// 32-bit (a negative value takes 5 bytes). No packed integer is longer than
// 10 bytes; a longer run is corruption.
//
// A length-prefixed string is a packed byte length followed by that many
// bytes of CP1251 text, no terminator; the empty string is the single byte 0.
//
// Buffer readers take an end: they never read past it and raise
// core::CorruptionError when the value does not end inside the buffer.
// Thread-safe (no state).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace core {
class TStream;
}

namespace idx {

int32_t WritePackInt2Stream(core::TStream& stream, int32_t value);
int32_t WritePackInt2Stream(core::TStream& stream, int64_t value);
// Write at the pointer (room for 10 bytes); the pointer is not moved.
int32_t WritePackInt2Buff(char* p, int64_t value);
int32_t WritePackInt2Buff(char* p, int32_t value);
// Write at the pointer and move it past the bytes.
int32_t WritePackInt2Buff(int64_t value, char*& p);
int32_t WritePackInt2Buff(int32_t value, char*& p);
// Appends a packed value to a string (the page builders use it).
void PutPackInt(std::string* dst, int64_t value);
void PutPackInt32(std::string* dst, int32_t value);

// Read one value from [p, end) and move p past it.
void ReadPackIntFromBuff(const char*& p, const char* end, int32_t& value);
void ReadPackIntFromBuff(const char*& p, const char* end, int64_t& value);
int32_t ReadPackIntFromBuff(const char*& p, const char* end);
int64_t ReadPackInt64FromBuff(const char*& p, const char* end);

// Reads one value byte by byte from the stream's position: 0 when the stream
// yields no byte at all, the sum gathered so far when it ends inside the
// value; more than 10 bytes raise core::CorruptionError.
int64_t ReadPackIntFromStream(core::TStream& stream);
// The same where a value cut short is the end of the data: false when the
// stream ends inside the value or before it, or it runs past 10 bytes.
bool TryReadPackInt(core::TStream& stream, uint64_t* value);

// Writes a length-prefixed string; returns the bytes written.
int32_t WriteStr2StreamWithLenHBin(std::string_view str, core::TStream& stream);
// Writes only the bytes of the string.
int32_t WriteStr2Steam(core::TStream& stream, std::string_view str);
// Writes a length-prefixed string at p (room for 10 + size bytes) and moves p.
int32_t WriteStr2BuffWithLenHBin(std::string_view str, char*& p);
void PutStrWithLenHBin(std::string* dst, std::string_view str);
// Reads a length-prefixed string from [p, end) and moves p past it.
std::string ReadStrFromBuffWithLenHBin(const char*& p, const char* end);
// The same as a view into [p, end).
std::string_view ReadStrViewFromBuffWithLenHBin(const char*& p, const char* end);

// Seeks to pos when pos >= 0 (-1: read where the stream stands) and reads a
// length-prefixed string. A length beyond the stream's remaining bytes
// raises core::CorruptionError.
std::string ReadStrFromStreamWithLenHBin(core::TStream& stream, int64_t pos);
// Seeks to beg_pos when >= 0; with len_in_stream a raw 4-byte length replaces
// len; a length below 1 gives "", otherwise that many bytes (a length beyond
// the remaining bytes raises core::CorruptionError).
std::string ReadStrFromStream(core::TStream& stream, int64_t beg_pos, int32_t len,
                              bool len_in_stream);

}  // namespace idx
