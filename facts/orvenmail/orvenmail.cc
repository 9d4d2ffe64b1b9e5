// Orvenmail: the mail parser the fact-extraction library loads from its
// "SGN_EXT" vocabulary folder. It finds the signature blocks of a mail's
// text (plain text or simple HTML, Windows-1251): every line "-- " (the
// signature separator; "--" with trailing blanks or tags counts too) opens
// a block that runs to the next separator or the end of the text, blank
// lines at its end left out. Each block becomes one line
//   QSTB_EMAIL_SGN_JSON_<n>={text_start:<first>,text_end:<last>,name:"<first line>"}
// with n from 0 and the offsets of the block's first and last character in
// the text; the name is a JSON string ("<", ">" and "&" escaped too, so
// that the line can stand inside an XML document). No state: the result is
// a fresh text the caller gives back to mail_delete_result.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string_view TrimBlank(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

// The line without its tags and "&nbsp;" entities.
std::string PlainLine(std::string_view line) {
  std::string out;
  bool tag = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '<') {
      tag = true;
    } else if (c == '>' && tag) {
      tag = false;
    } else if (!tag) {
      if (line.substr(i, 6) == "&nbsp;") {
        out += ' ';
        i += 5;
      } else {
        out += c;
      }
    }
  }
  return out;
}

std::string Json(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || c == '<' || c == '>' || c == '&') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", u);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

struct Line {
  size_t begin, end;  // [begin, end) without the line break
};

std::string Parse(std::string_view text) {
  std::vector<Line> lines;
  for (size_t from = 0; from <= text.size();) {
    size_t end = text.find('\n', from);
    if (end == std::string_view::npos) end = text.size();
    size_t stop = end;
    if (stop > from && text[stop - 1] == '\r') --stop;
    lines.push_back({from, stop});
    from = end + 1;
  }
  auto separator = [&](const Line& l) {
    return TrimBlank(PlainLine(text.substr(l.begin, l.end - l.begin))) == "--";
  };
  std::string out;
  int n = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!separator(lines[i])) continue;
    size_t last = i + 1;
    while (last < lines.size() && !separator(lines[last])) ++last;
    // Lines i+1 .. last-1 form the block; blank lines at both ends go.
    size_t first = i + 1;
    auto blank = [&](size_t k) {
      return TrimBlank(PlainLine(text.substr(lines[k].begin, lines[k].end - lines[k].begin)))
          .empty();
    };
    while (first < last && blank(first)) ++first;
    size_t final = last;
    while (final > first && blank(final - 1)) --final;
    if (first < final) {
      const std::string name = std::string(TrimBlank(
          PlainLine(text.substr(lines[first].begin, lines[first].end - lines[first].begin))));
      out += "QSTB_EMAIL_SGN_JSON_" + std::to_string(n++) +
             "={text_start:" + std::to_string(lines[first].begin) +
             ",text_end:" + std::to_string(lines[final - 1].end - 1) + ",name:" + Json(name) +
             "}\r\n";
    }
    i = last - 1;
  }
  return out;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) const char* mail_process_htm_file(const char* text) {
  if (text == nullptr) return nullptr;
  try {
    const std::string result = Parse(text);
    char* copy = static_cast<char*>(std::malloc(result.size() + 1));
    if (copy != nullptr) std::memcpy(copy, result.c_str(), result.size() + 1);
    return copy;
  } catch (...) {
    return nullptr;
  }
}

__attribute__((visibility("default"))) void mail_delete_result(const char* result) {
  std::free(const_cast<char*>(result));
}

}  // extern "C"
