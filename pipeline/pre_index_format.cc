#include "pipeline/pre_index_format.h"

#include <charconv>

#include "core/string_list.h"

namespace pipeline {
namespace {

// Copies field to p with the bytes that would end a field or a line
// (TAB, CR, LF, NUL) blanked; the end of the copy.
char* PutField(char* p, std::string_view field) {
  for (const char c : field) *p++ = c == '\t' || c == '\r' || c == '\n' || c == '\0' ? ' ' : c;
  return p;
}

void AppendField(std::string& out, std::string_view field) {
  const size_t at = out.size();
  out.resize(at + field.size());
  PutField(out.data() + at, field);
}

void AppendNumber(std::string& out, int32_t v) {
  char buf[12];
  out.append(buf, std::to_chars(buf, buf + sizeof(buf), v).ptr);
}

char* PutPosition(char* p, int32_t first, int32_t count, int32_t sentence) {
  p = std::to_chars(p, p + 12, first).ptr;
  *p++ = '|';
  p = std::to_chars(p, p + 12, count).ptr;
  *p++ = '|';
  return std::to_chars(p, p + 12, sentence).ptr;
}

void AppendPosition(std::string& out, int32_t first, int32_t count, int32_t sentence) {
  char buf[40];
  out.append(buf, PutPosition(buf, first, count, sentence));
}

// "<zone>\t<tag>\t<value>" after out's bytes, grown once: the key of every
// line of the word pass goes through here (one append per field cost about
// twice as much).
void AppendKey(std::string& out, std::string_view zone, std::string_view tag,
               std::string_view value) {
  const size_t at = out.size();
  out.resize(at + zone.size() + tag.size() + value.size() + 2);
  char* p = PutField(out.data() + at, zone);
  *p++ = '\t';
  p = PutField(p, tag);
  *p++ = '\t';
  PutField(p, value);
}

// The fields after a line's key: "\t<id>\t<rank>\t<position>", and the
// line's LF with newline; laid out in one buffer and appended at once.
void AppendIdRankPosition(std::string& out, std::string_view id, int32_t rank, int32_t first,
                          int32_t count, int32_t sentence, bool newline = false) {
  constexpr size_t kMaxInlineId = 64;
  char buf[kMaxInlineId + 64];
  char* p = buf;
  if (id.size() <= kMaxInlineId) {
    *p++ = '\t';
    p = PutField(p, id);
  } else {
    out += '\t';
    AppendField(out, id);
  }
  *p++ = '\t';
  p = std::to_chars(p, p + 12, rank).ptr;
  *p++ = '\t';
  p = PutPosition(p, first, count, sentence);
  if (newline) *p++ = '\n';
  out.append(buf, p);
}

}  // namespace

void AssignPreIndexKey(std::string& out, std::string_view zone, std::string_view tag,
                       std::string_view value) {
  out.clear();
  AppendKey(out, zone, tag, value);
}

std::string PreIndexKey(std::string_view zone, std::string_view tag, std::string_view value) {
  std::string out;
  out.reserve(zone.size() + tag.size() + value.size() + 2);
  AssignPreIndexKey(out, zone, tag, value);
  return out;
}

std::string PreIndexPosition(int32_t first, int32_t count, int32_t sentence) {
  std::string out;
  AppendPosition(out, first, count, sentence);
  return out;
}

std::string PreIndexLine(std::string_view key, std::string_view id, int32_t rank,
                         std::string_view position) {
  std::string out;
  out.reserve(key.size() + id.size() + position.size() + 8);
  out += key;
  out += '\t';
  AppendField(out, id);
  out += '\t';
  AppendNumber(out, rank);
  out += '\t';
  out += position;
  return out;
}

std::string PreIndexLine(std::string_view key, std::string_view id, int32_t rank, int32_t first,
                         int32_t count, int32_t sentence) {
  std::string out;
  out.reserve(key.size() + id.size() + 30);
  out += key;
  AppendIdRankPosition(out, id, rank, first, count, sentence);
  return out;
}

std::string PreIndexLine(std::string_view zone, std::string_view tag, std::string_view value,
                         std::string_view id, int32_t rank, int32_t first, int32_t count,
                         int32_t sentence) {
  std::string out;
  out.reserve(zone.size() + tag.size() + value.size() + id.size() + 32);
  AssignPreIndexKey(out, zone, tag, value);
  AppendIdRankPosition(out, id, rank, first, count, sentence);
  return out;
}

void AppendPreIndexLine(std::string& out, std::string_view key, std::string_view id, int32_t rank,
                        int32_t first, int32_t count, int32_t sentence) {
  out += key;
  AppendIdRankPosition(out, id, rank, first, count, sentence, true);
}

void AppendPreIndexLine(std::string& out, std::string_view zone, std::string_view tag,
                        std::string_view value, std::string_view id, int32_t rank, int32_t first,
                        int32_t count, int32_t sentence) {
  AppendKey(out, zone, tag, value);
  AppendIdRankPosition(out, id, rank, first, count, sentence, true);
}

void AppendShiftLine(std::string& out, int32_t word, int32_t position) {
  char buf[32];
  char* p = std::to_chars(buf, buf + 11, word).ptr;
  *p++ = '\t';
  p = std::to_chars(p, p + 12, position).ptr;
  *p++ = '\n';
  out.append(buf, p);
}

std::string ShiftLine(int32_t word, int32_t position) {
  char buf[24];
  char* p = std::to_chars(buf, buf + 11, word).ptr;
  *p++ = '\t';
  p = std::to_chars(p, p + 12, position).ptr;
  return std::string(buf, p);
}

std::string BuildPreIndexText(const core::TStringList& shifts, const core::TStringList& index) {
  static constexpr std::string_view kHead = "<shifts>\n", kMiddle = "</shifts>\n<index>\n",
                                    kTail = "</index>\n";
  size_t size = kHead.size() + kMiddle.size() + kTail.size();
  for (int i = 0; i < shifts.Count(); ++i) size += shifts[i].size() + 1;
  for (int i = 0; i < index.Count(); ++i) size += index[i].size() + 1;
  std::string out;
  out.reserve(size);
  out += kHead;
  for (int i = 0; i < shifts.Count(); ++i) (out += shifts[i]) += '\n';
  out += kMiddle;
  for (int i = 0; i < index.Count(); ++i) (out += index[i]) += '\n';
  out += kTail;
  return out;
}

std::string BuildPreIndexText(std::string_view shifts, std::string_view index,
                              const core::TStringList& more) {
  static constexpr std::string_view kHead = "<shifts>\n", kMiddle = "</shifts>\n<index>\n",
                                    kTail = "</index>\n";
  size_t size = kHead.size() + shifts.size() + kMiddle.size() + index.size() + kTail.size();
  for (int i = 0; i < more.Count(); ++i) size += more[i].size() + 1;
  std::string out;
  out.reserve(size);
  out += kHead;
  out += shifts;
  out += kMiddle;
  out += index;
  for (int i = 0; i < more.Count(); ++i) (out += more[i]) += '\n';
  out += kTail;
  return out;
}

}  // namespace pipeline
