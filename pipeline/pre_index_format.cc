#include "pipeline/pre_index_format.h"

#include <charconv>

#include "core/string_list.h"

namespace pipeline {
namespace {

void AppendField(std::string& out, std::string_view field) {
  for (char c : field) out += (c == '\t' || c == '\r' || c == '\n' || c == '\0') ? ' ' : c;
}

}  // namespace

std::string PreIndexKey(std::string_view zone, std::string_view tag, std::string_view value) {
  std::string out;
  out.reserve(zone.size() + tag.size() + value.size() + 2);
  AppendField(out, zone);
  out += '\t';
  AppendField(out, tag);
  out += '\t';
  AppendField(out, value);
  return out;
}

std::string PreIndexPosition(int32_t first, int32_t count, int32_t sentence) {
  char buf[40];
  char* p = std::to_chars(buf, buf + 12, first).ptr;
  *p++ = '|';
  p = std::to_chars(p, p + 12, count).ptr;
  *p++ = '|';
  p = std::to_chars(p, p + 12, sentence).ptr;
  return std::string(buf, p);
}

std::string PreIndexLine(std::string_view key, std::string_view id, int32_t rank,
                         std::string_view position) {
  std::string out;
  out.reserve(key.size() + id.size() + position.size() + 8);
  out += key;
  out += '\t';
  AppendField(out, id);
  out += '\t';
  char buf[12];
  out.append(buf, std::to_chars(buf, buf + sizeof(buf), rank).ptr);
  out += '\t';
  out += position;
  return out;
}

std::string PreIndexLine(std::string_view zone, std::string_view tag, std::string_view value,
                         std::string_view id, int32_t rank, int32_t first, int32_t count,
                         int32_t sentence) {
  return PreIndexLine(PreIndexKey(zone, tag, value), id, rank,
                      PreIndexPosition(first, count, sentence));
}

std::string BuildPreIndexText(const core::TStringList& shifts, const core::TStringList& index) {
  std::string out = "<shifts>\n";
  for (int i = 0; i < shifts.Count(); ++i) out += shifts[i] + "\n";
  out += "</shifts>\n<index>\n";
  for (int i = 0; i < index.Count(); ++i) out += index[i] + "\n";
  out += "</index>\n";
  return out;
}

}  // namespace pipeline
