/*
 * Reads, filters and writes the reference links as text, one line at a time with plain searches
 * rather than an XML parser. Loading appends each link to the list under its document number,
 * restricting drops the numbers that no document of the files table has, and saving writes the
 * lists back in ascending order of number. Text is neither decoded on reading nor escaped on
 * writing, so an ampersand passes through unchanged. The restriction depends on DocumentNumber
 * giving the same keys as the link ids in the file.
 */
#include "clustertools/reflinks.h"

#include <cmath>
#include <filesystem>
#include <iostream>

#include "clustertools/tool_error.h"
#include "clustertools/tool_ini.h"
#include "clustertools/tool_units.h"
#include "core/file_util.h"

namespace clustertools::quentor {

namespace {

// The signed number from `from` up to the next double quote or the end.
int32_t QuotedNumber(const std::string& line, size_t from) {
  // A line that ends within the attribute would make substr throw its own out-of-range error; this
  // keeps it a conversion error.
  if (from > line.size()) throw ConvertError("'" + line + "' holds no number");
  const size_t end = line.find('"', from);
  return StrToToolInt(line.substr(from, end == std::string::npos ? end : end - from));
}

// The text after "<tag" and its ">", up to the next "<" or the end.
std::string ElementText(const std::string& line, size_t tagAt) {
  const size_t gt = line.find('>', tagAt);
  if (gt == std::string::npos) return {};
  const size_t end = line.find('<', gt + 1);
  return line.substr(gt + 1, end == std::string::npos ? end : end - gt - 1);
}

}  // namespace

uint32_t DocumentNumber(const TDoc& doc) {
  // Negative values and those above 4294967295 also give 0, so all documents without a usable
  // number share that key.
  const auto v = ParseToolInteger(doc.doc_id);
  return v && *v >= 0 && *v <= UINT32_MAX ? static_cast<uint32_t>(*v) : 0;
}

void TReflinkBlock::WriteLines(uint32_t number, std::vector<std::string>& lines) const {
  std::string start = "<link id=\"" + std::to_string(number) + "\"";
  if (origid != -1) start += " origid=\"" + std::to_string(origid) + "\"";
  // Rounded, not cut: a weight read as 57 is 0.57, whose × 100 lies just
  // below 57 in binary.
  if (weight != -1) start += " weight=\"" + std::to_string(std::llround(weight * 100)) + "\"";
  lines.push_back(start + ">");
  lines.push_back(" <context>" + context + "</context>");
  lines.push_back(" <real>" + real + "</real>");
  if (!type.empty()) lines.push_back(" <type>" + type + "</type>");
  lines.push_back(" <text>" + text + "</text>");
  for (const auto& [name, id] : sources)
    lines.push_back(" <source" + (id == -1 ? std::string() : " id=\"" + std::to_string(id) + "\"") +
                    ">" + name + "</source>");
  lines.push_back("</link>");
}

void TReflinkFile::LoadFromFile(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    std::cout << "Warning; file not exists: " << path << "\n";
    return;
  }
  const std::vector<std::string> lines = TextLines(ReadWholeFile(path));
  size_t k = 0;
  while (k < lines.size()) {
    const std::string& line = lines[k++];
    // The leading space keeps this from matching inside "origid=". The offsets 5 and 9 used below
    // skip the space, the name, the equals sign and the opening quote.
    const size_t idAt = line.find(" id=");
    if (line.find("<link") == std::string::npos || idAt == std::string::npos) continue;
    const auto number = static_cast<uint32_t>(QuotedNumber(line, idAt + 5));
    TReflinkBlock link;
    if (const size_t at = line.find(" origid="); at != std::string::npos)
      link.origid = QuotedNumber(line, at + 9);
    // A stored weight of -100 becomes -1, the mark for none, so it is not written back.
    if (const size_t at = line.find(" weight="); at != std::string::npos)
      link.weight = QuotedNumber(line, at + 9) / 100.0;
    // Stops on the closing line, which the outer loop then skips as it opens no link. Without a
    // closing line the block runs to the end of the file and is still kept. Each line yields at
    // most one element, and a repeated element is joined to the text before it.
    for (; k < lines.size() && lines[k].find("</link>") == std::string::npos; ++k) {
      const std::string& l = lines[k];
      if (const size_t at = l.find("<real"); at != std::string::npos) {
        link.real += ElementText(l, at + 5);
      } else if (const size_t at = l.find("<context"); at != std::string::npos) {
        link.context += ElementText(l, at + 8);
      } else if (const size_t at = l.find("<type"); at != std::string::npos) {
        link.type += ElementText(l, at + 5);
      } else if (const size_t at = l.find("<text"); at != std::string::npos) {
        // "<!" stays inside the text; the line's last character never counts.
        size_t p = l.find('>', at + 5);
        if (p == std::string::npos) continue;
        // " <text>a<!b<i>" gives "a<!b".
        for (++p; p + 1 < l.size(); ++p) {
          if (l[p] == '<' && l[p + 1] != '!') break;
          link.text += l[p];
        }
      } else if (const size_t at = l.find("<source"); at != std::string::npos) {
        const std::string name = ElementText(l, at + 7);
        const size_t id = l.find(" id=");
        // emplace ignores a name that is already there, so the first id of a source stands.
        link.sources.emplace(name, id == std::string::npos ? -1 : QuotedNumber(l, id + 5));
      }
    }
    links[number].push_back(std::move(link));
  }
}

void TReflinkFile::SaveToFile(const std::string& path) const {
  std::vector<std::string> lines = {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<reflinks>"};
  for (const auto& [number, list] : links)
    for (const TReflinkBlock& link : list) link.WriteLines(number, lines);
  lines.push_back("</reflinks>");
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  MakeFolderFor(path);
  try {
    core::WriteFileAtomic(path, bytes);
  } catch (const std::exception& e) {
    throw FileError(e.what());
  }
}

// The lists are moved aside and only those with a document come back.
void TReflinkFile::RestrictToFiles(const TFilesTable& files) {
  std::map<uint32_t, std::vector<TReflinkBlock>> aside = std::move(links);
  links.clear();
  for (const auto& [id, doc] : files.docs) {
    const uint32_t number = DocumentNumber(doc);
    const auto it = aside.find(number);
    // Two documents can share a number. By the second one the list has been moved out, and without
    // the contains test its empty remains would replace the links.
    if (it != aside.end() && !links.contains(number)) links[number] = std::move(it->second);
  }
}

}  // namespace clustertools::quentor
