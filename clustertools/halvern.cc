/*
 * Turns a file of doc records into weighted n-gram postings merged into the brick files on disk
 * or, in RunIdf, counts in how many listed texts each n-gram occurs. In Run, ReadDoc cuts records
 * from the input, AddText fills forward and documentFrequency, BuildVectors filters, normalises
 * and inverts the vectors into reverse, and SaveBricks merges those postings with the old rows.
 * The steps pass data through the object's maps, so their order is fixed: BuildVectors needs the
 * frequencies of the whole run, and SaveBricks needs the heads that LoadBricks read.
 */
#include "clustertools/halvern.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <unordered_map>

#include "clustertools/tool_error.h"
#include "clustertools/tool_ini.h"
#include "core/cp1251.h"
#include "core/file_util.h"

namespace clustertools::halvern {

// Empty unless a test sets it; SaveBricks checks it first, since calling an empty std::function
// throws std::bad_function_call.
std::function<void(std::string_view stage)> TEST_fault;

namespace {

constexpr const char* kSection = "halvern";

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A failed stat gives 0, the same as an empty file, so LoadBricks asks FileExists first.
uint64_t FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// The range covers \t, \n, \v, \f and \r. Unlike isspace, this is defined for negative values too,
// which bytes above 127 have where char is signed.
bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// "<name" standing at pos as a whole tag name: followed by ">", "/" or a
// blank, so "<type" is not found in "<type_ext>".
bool TagAt(std::string_view buffer, size_t pos, std::string_view open) {
  if (buffer.compare(pos, open.size(), open) != 0) return false;
  const size_t after = pos + open.size();
  return after < buffer.size() &&
         (buffer[after] == '>' || buffer[after] == '/' || IsCSpace(buffer[after]));
}

// The range limits where a tag may start, not where it ends, so ReadTag checks the closing '>'
// against to itself.
size_t FindTag(std::string_view buffer, size_t from, size_t to, std::string_view open) {
  for (size_t pos = buffer.find(open, from); pos != std::string_view::npos && pos < to;
       pos = buffer.find(open, pos + 1))
    if (TagAt(buffer, pos, open)) return pos;
  return std::string_view::npos;
}

// The value of element name inside [from, to); cursor moves behind its end
// tag. Nothing when the element is not whole inside the range.
std::optional<std::string> ReadTag(std::string_view buffer, size_t& cursor, size_t to,
                                   std::string_view name) {
  // Left without its '>' so that a start tag with attributes or blanks matches too.
  const std::string open = "<" + std::string(name);
  const size_t start = FindTag(buffer, cursor, to, open);
  if (start == std::string_view::npos) return std::nullopt;
  const size_t startEnd = buffer.find('>', start);
  if (startEnd == std::string_view::npos || startEnd >= to) return std::nullopt;
  const std::string close = "</" + std::string(name);
  const size_t end = FindTag(buffer, startEnd + 1, to, close);
  if (end == std::string_view::npos) return std::nullopt;
  const size_t endEnd = buffer.find('>', end);
  if (endEnd == std::string_view::npos || endEnd >= to) return std::nullopt;
  // The cursor moves on success alone. For a date element at offset 0 with the one-byte value 5,
  // startEnd is 5, end 7 and endEnd 13: the value is the byte at 6 and cursor becomes 14.
  cursor = endEnd + 1;
  return std::string(buffer.substr(startEnd + 1, end - startEnd - 1));
}

// A record's integer: signed 32-bit, or an unsigned one up to 4294967295.
uint32_t RecordNumber(const std::string& text) {
  const auto v = ParseToolInteger(text);
  if (!v || *v < INT32_MIN || *v > int64_t{UINT32_MAX})
    throw ConvertError("'" + text + "' is not a valid integer value");
  // A negative value keeps its 32-bit pattern: -1 becomes 4294967295.
  return static_cast<uint32_t>(*v);
}

// A body being written beside the live one, fsynced before it is renamed in.
class TPendingFile {
 public:
  explicit TPendingFile(std::string path) : path_(std::move(path)) {
    fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) throw FileError("Cannot create file \"" + path_ + "\": " + std::strerror(errno));
  }
  // The descriptor is still open here when an exception cut the writing short. The partial file
  // stays on disk; the next LoadBricks removes it, because no marker stands beside it.
  ~TPendingFile() {
    if (fd_ >= 0) close(fd_);
  }
  void Write(std::string_view bytes) {
    // write may take fewer bytes than asked, or be interrupted by a signal before it takes any;
    // the loop goes on with the rest. A result of 0 counts as an error, so the loop cannot spin.
    while (!bytes.empty()) {
      const ssize_t n = write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw FileError("Cannot write file \"" + path_ + "\": " + std::strerror(errno));
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }
  // Has to be called before the file is renamed: the destructor closes without fsync and reports
  // no error.
  void Finish() {
    if (fsync(fd_) != 0 || close(fd_) != 0) {
      fd_ = -1;
      throw FileError("Cannot write file \"" + path_ + "\": " + std::strerror(errno));
    }
    fd_ = -1;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

// An existing target is replaced in one step, so its name leads to either the old file or the new
// one, never to a mix.
void Rename(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0)
    throw FileError("Cannot rename \"" + from + "\" to \"" + to + "\": " + std::strerror(errno));
}

// The files of one type's brick folder.
struct TBrickFiles {
  explicit TBrickFiles(const std::string& folder)
      : body(folder + "/brick.body"),
        head(folder + "/brick.head"),
        bhead(THead::BinaryName(head)),
        newBody(body + ".new"),
        newHead(bhead + ".new"),
        marker(folder + "/brick.commit"),
        oldTemp(body + ".tmp") {}
  // Members are initialised in this order: body and head must precede bhead, newBody, newHead and
  // oldTemp, which are built from them.
  std::string body, head, bhead, newBody, newHead, marker, oldTemp;
};

}  // namespace

// ---------------------------------------------------------------- settings

TConfig::TConfig(const std::string& iniPath) {
  const TToolIni ini(iniPath);
  IgnoreStopSymbols = ini.ReadFlag(kSection, "IgnoreStopSymbols", true);
  UseDecodeTable = ini.ReadFlag(kSection, "UseDecodeTable", false);
  AdvancedData = ini.ReadFlag(kSection, "AdvancedData", false);
  N = ini.ReadInteger(kSection, "N", 3);
  Offset = ini.ReadInteger(kSection, "Offset", 0);
  MinDF = ini.ReadInteger(kSection, "MinDF", 0);
  MaxDF = ini.ReadInteger(kSection, "MaxDF", 0);
  DaysDelta = ini.ReadDecimal(kSection, "DaysDelta", 30);
  InputFile = ini.ReadPath(kSection, "InputFile", InputFile);
  FilesTable = ini.ReadPath(kSection, "FilesTable", FilesTable);
  DecodeTable = ini.ReadPath(kSection, "DecodeTable", DecodeTable);
  ReverseBrickDir = ini.ReadPath(kSection, "ReverseBrickDir", ReverseBrickDir);
  StopSymbols = ini.ReadPath(kSection, "StopSymbols", StopSymbols);
  IdfFile = ini.ReadPath(kSection, "IdfFile", IdfFile);
  // Read for their conversion rules only: no step of this tool uses them.
  (void)ini.ReadInteger(kSection, "DocBufferSize", 0);
  (void)ini.ReadInteger(kSection, "DoubleCount", 1);
  (void)ini.ReadDecimal(kSection, "DoubleThreshold", 0.8);
  for (const char* key : {"Beta", "K1", "K2", "AverageDL", "Gamma", "Cappa"})
    (void)ini.ReadDecimal(kSection, key, 1);
  (void)ini.ReadPath(kSection, "Clusters", "./Clusters.lst");
  // The path has to be known before the counter can be loaded from it.
  CounterFile = ini.ReadPath(kSection, "CounterFile", CounterFile);
  counter = LoadCounter(CounterFile, 1);
  if (N < 1) std::cout << "Warning; N=" << N << " is below 1: no n-grams are built\n";
  // AddText casts Offset to size_t for the stride and the joiner length, where a negative value
  // would become a huge one.
  if (Offset < 0) {
    std::cout << "Warning; Offset=" << Offset << " is below 0: 0 is used\n";
    Offset = 0;
  }
}

// The qualified name is needed: inside the class, SaveCounter alone finds this member and not the
// free function.
void TConfig::SaveCounter() const { clustertools::SaveCounter(CounterFile, counter); }

// Does not run when the constructor throws, so a counter file that could not be read is not
// overwritten.
TConfig::~TConfig() { SaveCounter(); }

// ----------------------------------------------------------- record reader

bool THalvern::ReadDoc(std::string_view buffer, size_t& cursor, TDoc& doc, std::string& text) {
  while (true) {
    const size_t start = buffer.find("<doc>", cursor);
    if (start == std::string_view::npos) {
      cursor = buffer.size();
      return false;
    }
    const size_t body = start + 5;
    const size_t end = buffer.find("</doc>", body);
    const size_t nextStart = buffer.find("<doc>", body);
    if (end == std::string_view::npos) {
      std::cout << "Warning; record at byte " << start
                << " is cut off before its </doc>: not read\n";
      cursor = buffer.size();
      return false;
    }
    // With no further record nextStart is npos, the largest size_t, and the test fails as it
    // should. Otherwise the end tag found belongs to a later record; reading resumes at the next
    // start, so that record is not lost with the broken one.
    if (nextStart < end) {
      std::cout << "Warning; record at byte " << start << " has no </doc>: skipped\n";
      cursor = nextStart;
      continue;
    }
    // Set before the elements are read, so that each continue below resumes behind this record.
    // The end tag is 6 bytes long, the start tag 5.
    cursor = end + 6;
    size_t at = body;
    // The elements must stand in this order, since at moves only forward: one that comes before
    // its place counts as missing. The order also fixes what values[0] to values[10] hold below.
    static const char* const kNames[] = {"doc_id", "date",  "rank",     "fulltext",
                                         "region", "type",  "type_ext", "beg_end_date",
                                         "source", "title", "text"};
    std::string values[11];
    const char* missing = nullptr;
    for (int k = 0; k < 11 && missing == nullptr; ++k) {
      auto value = ReadTag(buffer, at, end, kNames[k]);
      if (value)
        values[k] = std::move(*value);
      else
        missing = kNames[k];
    }
    if (missing != nullptr) {
      std::cout << "Warning; record at byte " << start << " has no <" << missing
                << "> element: skipped\n";
      continue;
    }
    // ProcessFile passes the same object for each record; the reset clears what the one before
    // left in it.
    doc = TDoc();
    // One record with an id, date, rank or flag that is no number is left
    // out with its reason; it used to end the whole run, losing every
    // record after it.
    try {
      doc.doc_id = std::to_string(StrToToolInt(values[0]));
      doc.date = ParseTableDate(values[1]);
      doc.rank = RecordNumber(values[2]);
      doc.fulltext = StrToToolInt(values[3]) != 0;
    } catch (const TToolError& e) {
      std::cout << "Warning; record at byte " << start << ": " << e.what() << ": skipped\n";
      continue;
    }
    doc.region = std::move(values[4]);
    doc.type = std::move(values[5]);
    doc.type_ext = std::move(values[6]);
    // A period that cannot be read is today ± DaysDelta, never the dates of
    // the record before.
    const TDateTime today = core::Date();
    // Both ends get the fallback first and are then replaced one by one, so a period with a single
    // readable end keeps that end.
    doc.beg_date = today - config.DaysDelta;
    doc.end_date = today + config.DaysDelta;
    const size_t atSign = values[7].find('@');
    if (atSign != std::string::npos) {
      try {
        doc.beg_date = ParseTableDate(std::string_view(values[7]).substr(0, atSign));
      } catch (const TToolError&) {
      }
      try {
        doc.end_date = ParseTableDate(std::string_view(values[7]).substr(atSign + 1));
      } catch (const TToolError&) {
      }
    }
    doc.source = std::move(values[8]);
    doc.title = std::move(values[9]);
    std::erase_if(doc.title, [](char c) { return c == '\r' || c == '\n'; });
    text = std::move(values[10]);
    // The offset of the end tag counts from the start of the file, where the buffer begins.
    // ProcessFile refuses inputs above UINT32_MAX bytes, so the cast loses nothing.
    doc.end_pos = static_cast<uint32_t>(end);
    return true;
  }
}

// ---------------------------------------------------------------- n-grams

void THalvern::LoadStopSymbols() {
  if (!FileExists(config.StopSymbols)) {
    std::cout << "Warning; file not exists: " << config.StopSymbols << "\n";
  } else {
    for (const std::string& line : TextLines(ReadWholeFile(config.StopSymbols))) {
      // The file is read line by line, so a line break cannot be listed as itself; an empty line
      // stands for both \n and \r.
      if (!line.empty()) {
        stopSymbols.insert(line);
      } else {
        stopSymbols.insert("\n");
        stopSymbols.insert("\r");
      }
    }
  }
  // Decode-table texts are stored one a line: a line break in one would
  // break the file.
  if (config.UseDecodeTable) {
    stopSymbols.insert("\n");
    stopSymbols.insert("\r");
  }
}

// Packs up to three bytes from the top of the code down and adds Offset at the bottom: ABC with
// Offset 2 gives 0x41424302. The layout must match the packed branch of AddText, or counts from
// LoadIdf would not meet those of the run.
uint32_t THalvern::EncodeNgram(std::string_view text) const {
  uint32_t code = static_cast<uint32_t>(config.Offset);
  for (size_t k = 0; k < 3 && k < text.size(); ++k)
    code += uint32_t{static_cast<unsigned char>(text[k])} << (24 - 8 * k);
  return code;
}

// Reads back the upper three bytes and ignores the lowest, which holds an Offset of up to 255. A
// zero byte ends a shorter text: 0x41420000 gives AB.
std::string THalvern::DecodeNgram(uint32_t code) {
  std::string text;
  for (int shift = 24; shift >= 8; shift -= 8) {
    const char c = static_cast<char>((code >> shift) & 0xFF);
    if (c == '\0') break;
    text += c;
  }
  return text;
}

// The text becomes weighted fragments, stop symbols are applied to them, and each window inside a
// fragment adds that fragment's weight to its code; no n-gram spans two fragments. The vector is
// filed by index type, while documentFrequency is shared by the types.
void THalvern::AddText(const std::string& text, uint32_t docId, bool advanced, int indexType) {
  core::TFragmentList fragments;
  if (advanced) {
    // Weights follow the decimal rule of the settings; one that is no
    // number skips its phrase with a message.
    core::ParseWeightedFragments(text, fragments, [&](std::string_view weight) {
      const std::optional<double> value = ParseToolDecimal(weight);
      if (!value)
        std::cout << "Error, processing text: \"" << text.substr(0, 80)
                  << (text.size() > 80 ? "..." : "") << "\"\n";
      return value;
    });
  } else {
    // With a weight of 1.0, an n-gram's sum is simply its number of occurrences.
    fragments.Add(text, 1.0);
  }
  if (config.IgnoreStopSymbols) {
    for (const std::string& symbol : stopSymbols) fragments.Delete(symbol);
  } else {
    // The hits for the whole set are found before the first split and come in the set's order, so
    // k moves in step with the loop.
    const auto& hits = symbolIndex_.Find(stopSymbols, fragments);
    size_t k = 0;
    for (const std::string& symbol : stopSymbols) fragments.Split(symbol, hits[k++]);
  }

  struct SSum {
    uint32_t count = 0;
    double weight = 0;
  };
  // Hashed while counting, put in code order once at the end.
  std::unordered_map<uint32_t, SSum> table;
  if (config.N >= 1) {
    // Characters of one n-gram lie stride bytes apart, the last one span bytes behind the first.
    // With N 3 and Offset 1 on a 6-byte fragment, stride is 2 and span 4: p takes 0 and 1, reading
    // bytes 0, 2, 4 and then 1, 3, 5.
    const size_t stride = static_cast<size_t>(config.Offset) + 1;
    const uint64_t span = static_cast<uint64_t>(config.N - 1) * stride;
    const std::string joiner(static_cast<size_t>(config.Offset), '_');
    std::string gram;
    for (const core::SFragment& f : fragments.items()) {
      const std::string_view view = fragments.View(f);
      if (span >= view.size()) continue;
      for (size_t p = 0; p + span < view.size(); ++p) {
        uint32_t code;
        if (decodeCodes_) {
          gram.clear();
          for (int32_t k = 0; k < config.N; ++k) {
            if (k > 0) gram += joiner;
            gram += static_cast<char>(
                core::UpperCp1251(static_cast<unsigned char>(view[p + k * stride])));
          }
          code = decode.GetId(gram);
        } else {
          // Only the first three bytes of the joined text reach the code.
          unsigned char first[3] = {0, 0, 0};
          // Builds the same joined text as the branch above but stops at three bytes. For abcdef
          // with N 3 and Offset 1 the joined text is A_C_E, the bytes kept are A_C and the code is
          // 0x415F4301.
          size_t filled = 0;
          for (int32_t k = 0; k < config.N && filled < 3; ++k) {
            for (int32_t j = 0; k > 0 && j < config.Offset && filled < 3; ++j)
              first[filled++] = '_';
            if (filled < 3)
              first[filled++] = core::UpperCp1251(static_cast<unsigned char>(view[p + k * stride]));
          }
          code = static_cast<uint32_t>(config.Offset) + (uint32_t{first[0]} << 24) +
                 (uint32_t{first[1]} << 16) + (uint32_t{first[2]} << 8);
        }
        SSum& sum = table[code];
        ++sum.count;
        sum.weight += f.weight;
      }
    }
  }
  // Document frequency: one per distinct n-gram of the text.
  std::vector<TWBlock> vector;
  vector.reserve(table.size());
  for (const auto& [code, sum] : table) {
    // An n-gram that occurs five times in the text adds 1 here, while its weight holds all five.
    ++documentFrequency[code];
    vector.push_back({code, sum.weight});
  }
  std::sort(vector.begin(), vector.end(),
            [](const TWBlock& a, const TWBlock& b) { return a.id < b.id; });
  // emplace keeps a vector already filed under docId, so an id must be new for its index type.
  // RunIdf passes 0 each time and clears the map between calls.
  forward[static_cast<size_t>(indexType)].emplace(docId, std::move(vector));
}

// Has to follow the last AddText, since the limits are tested against the frequencies of the whole
// run. Filtering comes before the norm, so the kept weights get unit length: 3 and 4 have norm 5
// and become 0.6 and 0.8.
void THalvern::BuildVectors() {
  const auto minDF = static_cast<uint32_t>(config.MinDF);
  const auto maxDF = static_cast<uint32_t>(config.MaxDF);
  for (int type = 0; type < kIndexTypes; ++type) {
    auto& docs = forward[static_cast<size_t>(type)];
    for (auto& [docId, vector] : docs) {
      std::erase_if(vector, [&](const TWBlock& e) {
        const auto it = documentFrequency.find(e.id);
        if (it == documentFrequency.end()) return false;
        // Both limits are inclusive, and a MaxDF of 0 means no upper limit: 2 and 5 keep
        // frequencies 2 to 5.
        return it->second < minDF || (maxDF != 0 && it->second > maxDF);
      });
      double sum = 0;
      for (const TWBlock& e : vector) sum += e.weight * e.weight;
      const double norm = std::sqrt(sum);
      // The norm is 0 when the filter left no entries or their weights are all 0; dividing would
      // give NaN.
      if (norm != 0)
        for (TWBlock& e : vector) e.weight /= norm;
    }
    auto& postings = reverse[static_cast<size_t>(type)];
    // docs is walked in ascending id order, so the entries this run adds to a row are sorted by
    // document.
    for (const auto& [docId, vector] : docs)
      for (const TWBlock& e : vector) postings[e.id].push_back({docId, e.weight});
    docs.clear();
  }
}

// ------------------------------------------------------------------ bricks

std::string THalvern::TypeFolder(int type) const {
  return config.ReverseBrickDir + "/" + IndexTypeLetter(type);
}

void THalvern::LoadBricks() {
  std::cout << "Loading brick head: " << config.ReverseBrickDir << "\n";
  for (int type = 0; type < kIndexTypes; ++type) {
    const TBrickFiles f(TypeFolder(type));
    // A commit that reached its marker is finished; one that did not is
    // dropped, leaving the body and head it was replacing.
    if (FileExists(f.marker)) {
      std::cout << "Warning; finishing an interrupted brick update: " << f.marker << "\n";
      // Each file is tested by itself because the earlier run may have stopped between the two
      // renames: then the new body is already live and just the head is left to move.
      if (FileExists(f.newBody)) Rename(f.newBody, f.body);
      if (FileExists(f.newHead)) Rename(f.newHead, f.bhead);
      // Removed last, so that a stop during this repair leads to the same repair next time.
      std::remove(f.marker.c_str());
    } else {
      if (FileExists(f.newBody)) std::remove(f.newBody.c_str());
      if (FileExists(f.newHead)) std::remove(f.newHead.c_str());
    }
    // A previous body parked under ".tmp" by an interrupted merge is the one
    // the head on disk describes: it comes back.
    if (FileExists(f.oldTemp)) {
      std::cout << "Warning; restoring the body of an interrupted merge: " << f.oldTemp << "\n";
      Rename(f.oldTemp, f.body);
    }
    THead& head = heads[static_cast<size_t>(type)];
    head.Clear();
    // Without a body the head stays empty, and SaveBricks starts this type from nothing.
    if (!FileExists(f.body)) {
      if (FileExists(f.bhead) || FileExists(f.head))
        std::cout << "Warning; brick head without body dropped: " << f.head << "\n";
      continue;
    }
    const uint64_t size = FileSize(f.body);
    // Without its head a body's rows cannot be found; merging into it would
    // drop them all.
    if (!head.LoadFromFile(f.head) && size > 0)
      throw TToolError("EBrickError", "Brick body " + f.body + " has no head: nothing written");
    // The sum is taken in 64 bits, so a damaged offset or count cannot wrap round and pass the
    // test.
    for (const auto& [code, where] : head.rows()) {
      if (uint64_t{where.offset} + uint64_t{where.count} * kBrickEntry > size)
        throw TToolError("EBrickError", "Brick head " + f.bhead + ": row " + std::to_string(code) +
                                            " lies past the end of " + f.body + " (" +
                                            std::to_string(size) + " bytes)");
    }
  }
}

// Each type with new postings is written as a new body and head beside the live files and then
// swapped in; types commit one after another, each with its own marker. A type without postings
// keeps its files untouched.
void THalvern::SaveBricks() {
  // Offsets are 32-bit: every new body is measured before any file changes.
  for (int type = 0; type < kIndexTypes; ++type) {
    const auto& postings = reverse[static_cast<size_t>(type)];
    if (postings.empty()) continue;
    uint64_t entries = 0;
    for (const auto& [code, where] : heads[static_cast<size_t>(type)].rows())
      entries += where.count;
    for (const auto& [code, row] : postings) entries += row.size();
    // This limit also covers position and the row counts in the loop below, which are 32-bit.
    if (entries * kBrickEntry > UINT32_MAX)
      throw TToolError("EBrickError", "Brick " + TypeFolder(type) + " would pass 4 GiB (" +
                                          std::to_string(entries * kBrickEntry) +
                                          " bytes): nothing written");
  }
  for (int type = 0; type < kIndexTypes; ++type) {
    auto& postings = reverse[static_cast<size_t>(type)];
    if (postings.empty()) continue;
    const std::string folder = TypeFolder(type);
    const TBrickFiles f(folder);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) throw FileError("Cannot create folder \"" + folder + "\": " + ec.message());
    const THead& oldHead = heads[static_cast<size_t>(type)];
    std::ifstream old;
    if (!oldHead.empty()) {
      old.open(f.body, std::ios::binary);
      if (!old) throw FileError("Cannot open file \"" + f.body + "\"");
    }
    std::cout << "Saving file: " << f.body << "\n";
    THead head;
    TPendingFile body(f.newBody);
    uint32_t position = 0;
    std::string row;
    // Reads from the live body, which stays in place until the marker is written; a failed read
    // therefore throws with the old brick intact.
    auto oldRow = [&](const TDeployment& where) {
      std::string bytes(size_t{where.count} * kBrickEntry, '\0');
      old.seekg(where.offset);
      old.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      if (!old) throw FileError("Cannot read file \"" + f.body + "\"");
      return bytes;
    };
    // Merges two sequences sorted by code. With old rows 5 and 9 and postings 7 and 9, row 5 is
    // copied, row 7 is new and row 9 is joined from both.
    auto h = oldHead.rows().begin();
    auto p = postings.begin();
    while (h != oldHead.rows().end() || p != postings.end()) {
      row.clear();
      uint32_t code;
      uint32_t count;
      if (h == oldHead.rows().end() || (p != postings.end() && p->first < h->first)) {
        code = p->first;
        count = static_cast<uint32_t>(p->second.size());
        for (const TWBlock& e : p->second) AppendBrickEntry(&row, e);
        ++p;
      } else if (p == postings.end() || h->first < p->first) {
        code = h->first;
        count = h->second.count;
        row = oldRow(h->second);
        ++h;
      } else {
        // The old entries stay in front and the new ones follow, so the count is the sum of the
        // two.
        code = h->first;
        row = oldRow(h->second);
        for (const TWBlock& e : p->second) AppendBrickEntry(&row, e);
        count = h->second.count + static_cast<uint32_t>(p->second.size());
        ++h, ++p;
      }
      // position is still the start of this row; it moves on after the row is written.
      head.Insert(code, TDeployment(position, count));
      body.Write(row);
      position += static_cast<uint32_t>(row.size());
    }
    body.Finish();
    old.close();
    {
      // The new head must be complete on disk before the marker is written, because LoadBricks
      // renames it in without checking it.
      TPendingFile headFile(f.newHead);
      headFile.Write(head.EncodeBinary());
      headFile.Finish();
    }
    // Body and head go live together: once the marker stands, a run that
    // stops here is finished by the next run's LoadBricks.
    core::WriteFileAtomic(f.marker, "commit\r\n");
    Rename(f.newBody, f.body);
    if (TEST_fault) TEST_fault("after-body");
    Rename(f.newHead, f.bhead);
    std::remove(f.marker.c_str());
    // The head in memory now describes the new body, and the emptied postings cannot be merged a
    // second time.
    heads[static_cast<size_t>(type)] = std::move(head);
    postings.clear();
  }
}

// ---------------------------------------------------------------- the runs

void THalvern::ProcessFile(const std::string& path) {
  if (!FileExists(path)) {
    std::cout << "Warning; file not exists: " << path << "\n";
    return;
  }
  std::cout << "Processing: " << path << "\n";
  const std::string bytes = ReadWholeFile(path);
  if (bytes.size() > UINT32_MAX)
    throw TToolError("EInputError", path + " is larger than 4 GiB: record offsets would not fit");
  std::string_view buffer(bytes);
  if (const size_t zero = buffer.find('\0'); zero != std::string_view::npos) {
    std::cout << "Warning; zero byte at offset " << zero << " of " << path
              << ": the rest of the file is not read\n";
    buffer = buffer.substr(0, zero);
  }
  size_t cursor = 0;
  TDoc doc;
  std::string text;
  while (ReadDoc(buffer, cursor, doc, text)) {
    for (std::string* field : {&doc.title, &doc.source, &doc.region, &doc.type, &doc.type_ext})
      *field = LineSafe(*field);
    // The id ties the table entry to both vectors below and ends up in the postings.
    const uint32_t id = files.Add(doc);
    AddText(text, id, config.AdvancedData, kTextType);
    // Titles are taken as plain text, whatever AdvancedData says.
    AddText(doc.title, id, false, kTitleType);
  }
}

// LoadBricks comes first, so a damaged brick stops the run before any id is given out.
THalvern::TOutcome THalvern::Run() {
  if (!FileExists(config.InputFile)) {
    std::cout << "Process canceled; file not exists: " << config.InputFile << "\n";
    return TOutcome::kCanceled;
  }
  LoadBricks();
  files.LoadFromFile(config.FilesTable);
  // The counter may be ahead of the table when an earlier run stopped before saving it: with
  // counter 50 and next_id 20, new documents start at 50.
  if (files.next_id < config.counter) files.next_id = config.counter;
  decodeCodes_ = config.UseDecodeTable;
  if (config.UseDecodeTable) decode.LoadFromFile(config.DecodeTable);
  LoadStopSymbols();
  ProcessFile(config.InputFile);
  // The ids given out are spent from here on, whatever happens next.
  if (config.counter < files.next_id) config.counter = files.next_id;
  config.SaveCounter();
  BuildVectors();
  SaveBricks();
  files.SaveToFile(config.FilesTable);
  if (config.UseDecodeTable) decode.SaveToFile(config.DecodeTable);
  std::cout << "Saving brick head: " << config.ReverseBrickDir << "\n";
  return TOutcome::kComplete;
}

// ------------------------------------------------------ document frequency

void THalvern::LoadIdf(const std::string& path) {
  if (!FileExists(path)) {
    std::cout << "Warning; file not exists: " << path << "\n";
    return;
  }
  std::cout << "Loading file: " << path << "\n";
  size_t lineNo = 0;
  for (const std::string& line : TextLines(ReadWholeFile(path))) {
    ++lineNo;
    // At most three text bytes, a TAB, digits: the text may itself hold a
    // blank, so the line is split at its last TAB.
    const size_t tab = line.rfind('\t');
    bool ok = tab != std::string::npos && tab >= 1 && tab <= 3 && tab + 1 < line.size();
    // Without a TAB, tab + 1 wraps round to 0, but ok is already false and the loop does not run.
    for (size_t k = tab + 1; ok && k < line.size(); ++k) ok = line[k] >= '0' && line[k] <= '9';
    // Ten digits at most keep stoull within range; a value such as 4294967296 still passes here
    // and is refused by the UINT32_MAX test below.
    if (!ok || line.size() - tab - 1 > 10) {
      std::cout << "Warning; " << path << ", line " << lineNo
                << " is not an n-gram count: skipped\n";
      continue;
    }
    const uint64_t count = std::stoull(line.substr(tab + 1));
    if (count > UINT32_MAX) {
      std::cout << "Warning; " << path << ", line " << lineNo
                << " is not an n-gram count: skipped\n";
      continue;
    }
    // A later line for the same n-gram replaces the earlier count.
    oldCounts[EncodeNgram(std::string_view(line).substr(0, tab))] = static_cast<uint32_t>(count);
  }
}

void THalvern::SaveIdf(const std::string& path) const {
  std::vector<std::pair<uint32_t, uint32_t>> kept;
  // An n-gram with a total of 10 or less is not written, so the next run counts it from 0 again.
  for (const auto& [code, count] : oldCounts)
    if (count > 10) kept.emplace_back(code, count);
  // The pairs arrive in code order, and the stable sort keeps that order among equal counts.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string bytes;
  for (const auto& [code, count] : kept)
    bytes += DecodeNgram(code) + "\t" + std::to_string(count) + "\r\n";
  MakeFolderFor(path);
  std::cout << "Saving file: " << path << "\n";
  try {
    core::WriteFileAtomic(path, bytes);
  } catch (const std::exception& e) {
    throw FileError(e.what());
  }
}

THalvern::TOutcome THalvern::RunIdf() {
  if (!FileExists(config.InputFile)) {
    std::cout << "Process canceled; file not exists: " << config.InputFile << "\n";
    return TOutcome::kCanceled;
  }
  LoadStopSymbols();
  LoadIdf(config.IdfFile);
  // In this mode InputFile is a list with one path a line, not a file of records.
  const std::vector<std::string> list = TextLines(ReadWholeFile(config.InputFile));
  decodeCodes_ = false;  // the count file holds packed codes
  {
    TProgressString progress(static_cast<uint32_t>(list.size()));
    for (const std::string& path : list) {
      progress.Inc();
      if (!FileExists(path)) {
        std::cout << "Process canceled; file not exists: " << path << "\n";
        continue;
      }
      std::string text = ReadWholeFile(path);
      if (const size_t zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
      AddText(text, 0, false, kTextType);
      // The frequencies are already counted; the vector itself is not needed in this mode.
      forward[kTextType].clear();
    }
  }
  for (const auto& [code, count] : documentFrequency) {
    // Added in 64 bits and capped: 4294967290 plus 10 is stored as 4294967295 instead of wrapping
    // to 4. An n-gram new to the file starts from the 0 that operator[] creates.
    const uint64_t sum = uint64_t{oldCounts[code]} + count;
    oldCounts[code] = static_cast<uint32_t>(std::min<uint64_t>(sum, UINT32_MAX));
  }
  SaveIdf(config.IdfFile);
  return TOutcome::kComplete;
}

}  // namespace clustertools::halvern
