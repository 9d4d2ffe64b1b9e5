/*
 * Keeps the small files the tools share on disk and the progress line on screen. A head is held in
 * a map ordered by key and filled from the binary form or from tab-separated text, with
 * LoadFromFile choosing between them. Files are read whole through ReadWholeFile and split by
 * TextLines; the writers create the target folder first and then replace the file in one step.
 * Failures leave as the tools' file or conversion errors, except in SaveCounter, which prints
 * them.
 */
#include "clustertools/tool_units.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "clustertools/tool_error.h"
#include "clustertools/tool_ini.h"
#include "core/coding.h"
#include "core/cp1251.h"
#include "core/file_util.h"
#include "core/string_list.h"

namespace clustertools {

namespace {

constexpr size_t kHeadRecord = 12;

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string THead::BinaryName(const std::string& name) {
  return core::ChangeFileExt(name, ".bhead");
}

std::string THead::EncodeBinary() const {
  std::string bytes;
  bytes.reserve(rows_.size() * kHeadRecord);
  // The map gives the rows in ascending key order, so equal heads produce equal bytes whatever
  // order they were inserted in. Two rows take 24 bytes.
  for (const auto& [key, where] : rows_) {
    core::PutFixed32(&bytes, key);
    core::PutFixed32(&bytes, where.offset);
    core::PutFixed32(&bytes, where.count);
  }
  return bytes;
}

void THead::SaveToFile(const std::string& name) const { SaveToBinaryFile(BinaryName(name)); }

void THead::SaveToBinaryFile(const std::string& path) const {
  MakeFolderFor(path);
  try {
    core::WriteFileAtomic(path, EncodeBinary());
  } catch (const std::exception& e) {
    throw FileError(e.what());
  }
}

bool THead::LoadFromFile(const std::string& name) {
  const std::string binary = BinaryName(name);
  // The binary form wins even when the text file is newer; no file times are compared.
  if (FileExists(binary)) {
    LoadFromBinaryFile(binary);
    return true;
  }
  if (FileExists(name)) {
    LoadFromTextFile(name);
    return true;
  }
  std::cout << "Warning, file not exists: " << name << "\n";
  return false;
}

void THead::LoadFromBinaryFile(const std::string& path) {
  // Cleared before the read: when the file cannot be opened, the exception leaves this head empty,
  // unlike in the text form.
  rows_.clear();
  const std::string bytes = ReadWholeFile(path);
  const char* p = bytes.data();
  // Trailing bytes short of a record are ignored.
  for (size_t n = bytes.size() / kHeadRecord; n > 0; --n, p += kHeadRecord)
    Insert(core::DecodeFixed32(p),
           TDeployment(core::DecodeFixed32(p + 4), core::DecodeFixed32(p + 8)));
}

void THead::LoadFromTextFile(const std::string& path) {
  // Read into a new head: a bad line leaves this one as it was.
  THead loaded;
  for (const std::string& line : TextLines(ReadWholeFile(path))) {
    const size_t t1 = line.find('\t');
    // Without a first tab, t2 becomes npos as well, so the one test below catches lines with no
    // tab and lines with a single tab.
    const size_t t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
    if (t2 == std::string::npos) throw ConvertError("'" + line + "' is not a valid head line");
    // Parsed as signed and then cast, so values from 2147483648 up stand as negative numbers in
    // the text form: "-1" is read as 4294967295.
    const auto key = static_cast<uint32_t>(StrToToolInt(line.substr(0, t1)));
    const auto offset = static_cast<uint32_t>(StrToToolInt(line.substr(t1 + 1, t2 - t1 - 1)));
    const auto count = static_cast<uint32_t>(StrToToolInt(line.substr(t2 + 1)));
    loaded.Insert(key, TDeployment(offset, count));
  }
  rows_ = std::move(loaded.rows_);
}

std::vector<std::string> TextLines(std::string_view bytes) {
  core::TStringList list;
  list.SetText(bytes);
  std::vector<std::string> lines;
  lines.reserve(static_cast<size_t>(list.Count()));
  for (int k = 0; k < list.Count(); ++k) lines.push_back(list[k]);
  return lines;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FileError("Cannot open file \"" + path + "\"");
  std::string bytes;
  try {
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    throw FileError("Cannot read file \"" + path + "\"");
  }
  return bytes;
}

uint32_t LoadCounter(const std::string& path, uint32_t def) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return def;
  const std::vector<std::string> lines = TextLines(ReadWholeFile(path));
  // Only a file without lines gives def; a blank first line reaches the conversion and throws.
  return lines.empty() ? def : StrToToolUnsigned(core::Trim(lines[0]));
}

void SaveCounter(const std::string& path, uint32_t counter) {
  try {
    MakeFolderFor(path);
    core::WriteFileAtomic(path, std::to_string(counter) + "\r\n");
  } catch (const std::exception& e) {
    std::cerr << "Error; counter file not written: " << e.what() << std::endl;
  }
}

void MakeFolderFor(const std::string& path) {
  const std::string folder = core::ExtractFilePath(path);
  if (folder.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) throw FileError("Cannot create folder \"" + folder + "\": " + ec.message());
}

std::string IndexTypeLetter(int type) {
  static const char kLetters[] = "CTSALJHPQ";
  return type >= 0 && type < kIndexTypes ? std::string(1, kLetters[type]) : "?";
}

TProgressString::TProgressString(uint32_t totalItems) : TProgressString(totalItems, std::cout) {}

TProgressString::TProgressString(uint32_t totalItems, std::ostream& out)
    : total(totalItems), step(totalItems / 100 == 0 ? 1 : totalItems / 100), out_(&out) {}

TProgressString::~TProgressString() { *out_ << "Complete: 100%.\n" << std::flush; }

// Prints before counting, so the percentage covers the items already finished: with 250 items the
// fifth call prints 4 * 100 / 250 = 1%. The product is taken in 64 bits because count * 100 no
// longer fits 32 bits from 42949673 items on.
void TProgressString::Inc() {
  if (countdown == 0) {
    // A total of 0 never comes from a loop with items; it counts as done.
    const uint64_t percent = total == 0 ? 100 : uint64_t{count} * 100 / total;
    *out_ << "Complete: " << percent << "%.\r" << std::flush;
    countdown = step - 1;
  } else {
    --countdown;
  }
  ++count;
}

}  // namespace clustertools
