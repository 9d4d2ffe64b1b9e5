/*
 * Builds or loads the in-memory directory of a names file and uses it for exact lookups and for
 * listing a whole type. A flat file is scanned once to pick its directory entries; in the other
 * constructor the directory is decoded from its own file. A lookup binary-searches the entries for
 * the two that bracket the name, then reads only the span between their positions. This rests on
 * records being ordered by type and then by name. The names stream and its position are shared by
 * the lookups, so the calls depend on nobody else moving it.
 */
#include "index/feat_find_index.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <set>

#include "core/buff_file_stream.h"
#include "core/coding.h"
#include "core/console.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/program_dir.h"
#include "core/string_list.h"
#include "index/index_dir.h"
#include "index/internal/feat_name_scanner.h"
#include "index/pack_int.h"

namespace idx {
namespace {

constexpr int32_t kFlatScanBuffer = 16 << 20;
constexpr int32_t kSpgBuffer = 1 << 20;
constexpr int64_t kEnumBuffer = 512 << 10;
// A flat directory gets an entry whenever the records since the last one
// pass this many bytes, so an exact lookup reads about 10 KB.
constexpr int64_t kFlatEntryBytes = 10240;

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

TFeatFindIndex::TFeatFindIndex(const std::string& index_file, const std::string& use_fn,
                               bool load2memory)
    : FFileName(index_file),
      FTagReqFile(core::ProgramDir() + "/" + kProgramListsDir + "/" + kTagReqListFile) {
  // The marker is in place before the names file is opened, and the destructor removes it only
  // after closing that file, so it covers the whole time of use.
  OpenMarker(index_file, use_fn);
  BuildFlatDirectory(index_file);
  IndexKeys();
  OpenNamesFile(index_file, load2memory);
}

TFeatFindIndex::TFeatFindIndex(const std::string& page_file, const std::string& index_file,
                               const std::string& use_fn, bool load2memory)
    : FFileName(index_file),
      FTagReqFile(core::ProgramDir() + "/" + kProgramListsDir + "/" + kTagReqListFile) {
  OpenMarker(index_file, use_fn);
  std::string spg;
  {
    core::TBuffFileStream f(page_file, core::fmOpenRead | core::fmShareDenyWrite, kSpgBuffer);
    spg.resize(static_cast<size_t>(f.Size()));
    f.ReadBuffer(spg.data(), f.Size());
  }
  // The names file is opened before the directory is decoded, because the decoder is given
  // FFileSize, which is set here.
  OpenNamesFile(index_file, load2memory);
  dir_ = DecodeFeatNameDirectory(spg, FFileSize, page_file);
  IndexKeys();
  FCount = dir_.FeatCount;
}

TFeatFindIndex::~TFeatFindIndex() {
  // The names stream is closed before the marker is deleted, because the folder check that follows
  // may remove the folder holding both. Failures are swallowed, as a destructor must not throw.
  F.reset();
  if (UseFS) {
    UseFS.reset();
    // The marker's folder may be a replaced dictionary generation that only
    // this marker kept alive.
    try {
      DeleteFileN(FUseFN, 10);
      CheckAndDeleteIndexFeatDir(FolderOf(FUseFN));
    } catch (...) {
    }
  }
}

void TFeatFindIndex::OpenMarker(const std::string& index_file, const std::string& use_fn) {
  if (use_fn.empty()) return;
  FUseFN = FolderOf(index_file) + "/" + use_fn;
  try {
    UseFS = std::make_unique<core::TFileStream>(FUseFN, core::fmCreate);
  } catch (...) {
    if (core::IsConsoleProgram()) std::printf("Cannot create file %s\n", FUseFN.c_str());
    throw;
  }
}

void TFeatFindIndex::OpenNamesFile(const std::string& index_file, bool load2memory) {
  if (load2memory) {
    auto m = std::make_unique<core::TMemoryStream>();
    m->LoadFromFile(index_file);
    F = std::move(m);
  } else {
    F = std::make_unique<core::TFileStream>(index_file, core::fmOpenRead | core::fmShareDenyWrite);
  }
  FFileSize = F->Size();
  char head[kFeatNameHeaderSize] = {1};
  F->Seek(0, core::TSeekOrigin::soBeginning);
  // An all-zero header marks the paged form; a file shorter than the header is taken as flat.
  FPagging = F->Read(head, kFeatNameHeaderSize) == kFeatNameHeaderSize &&
             std::all_of(head, head + kFeatNameHeaderSize, [](char c) { return c == 0; });
}

void TFeatFindIndex::BuildFlatDirectory(const std::string& index_file) {
  core::TFileStream f(index_file, core::fmOpenRead | core::fmShareDenyWrite);
  const int64_t size = f.Size();
  char head[kFeatNameHeaderSize];
  if (f.Read(head, kFeatNameHeaderSize) == kFeatNameHeaderSize &&
      std::all_of(head, head + kFeatNameHeaderSize, [](char c) { return c == 0; }))
    throw core::CorruptionError("\"" + index_file +
                                "\" is a paged names file; it opens with its page directory");
  f.Seek(0, core::TSeekOrigin::soBeginning);
  internal::FeatNameScanner scan(f, 0, f.Size(), false, kFlatScanBuffer, index_file);
  TFeatNameItem it;
  int64_t sum = 0;
  int32_t prev_type = -1;
  while (scan.Next(it)) {
    if (FCount == 0) dir_.FirstFeatId = it.FeatId;
    // Types may repeat but not go down, since FeatTypes is later searched with lower_bound.
    // Starting prev_type at -1 lets type 0 come first.
    if (static_cast<int32_t>(it.FeatType) < prev_type) throw core::CorruptionError("!");
    prev_type = it.FeatType;
    bool is_entry = false;
    if (dir_.FeatTypes.empty() || dir_.FeatTypes.back() != it.FeatType) {
      dir_.FeatTypes.push_back(it.FeatType);
      dir_.FeatTypesPos.push_back(static_cast<int32_t>(dir_.KeyOffsets.size()));
      is_entry = true;
    }
    // Each record counts as its name length plus 8. With 12-byte names that is 20 a record: 512
    // records give 10240, which is not over the limit, and the next one makes 10260, resets the
    // sum and becomes an entry.
    sum += static_cast<int64_t>(it.Name.size()) + 8;
    if (sum > kFlatEntryBytes) sum = 0;
    // Taken after the record was read, so an entry marks the end of its own record, and the span
    // between two entries ends with the later key. The last record is an entry too, so names past
    // it are refused without reading.
    const int64_t pos = scan.Position();
    if (sum == 0 || pos == size) is_entry = true;
    if (is_entry) {
      dir_.KeyOffsets.push_back(PutFeatNameKey(&dir_.KeyArea, it.FeatType, it.Name));
      dir_.FilePos.push_back(pos);
    }
    ++FCount;
  }
  dir_.FeatCount = FCount;
}

void TFeatFindIndex::SaveToFile(const std::string& fn) const {
  TFeatNameDirectory d = dir_;
  d.FeatCount = FCount;
  core::WriteFileAtomic(fn, EncodeFeatNameDirectory(d));
}

// Must run once dir_ is complete: changing KeyArea afterwards would leave the views dangling.
void TFeatFindIndex::IndexKeys() {
  key_types_.clear();
  key_names_.clear();
  for (const int32_t off : dir_.KeyOffsets) {
    key_types_.push_back(core::DecodeFixed16(dir_.KeyArea.data() + off));
    // A key name ends at its first zero byte, as CompareStrings reads it.
    key_names_.emplace_back(dir_.KeyArea.data() + off + 2);
  }
}

uint16_t TFeatFindIndex::KeyType(int32_t entry) const {
  return key_types_[static_cast<size_t>(entry)];
}

std::string_view TFeatFindIndex::KeyName(int32_t entry) const {
  return key_names_[static_cast<size_t>(entry)];
}

int32_t TFeatFindIndex::CompareStrings(const char* p, std::string_view s1) {
  return core::CompareBytes(s1, std::string_view(p));
}

int TFeatFindIndex::CompareKey(uint16_t feat_type, std::string_view name, int32_t entry) const {
  const uint16_t kt = KeyType(entry);
  if (feat_type != kt) return feat_type < kt ? -1 : 1;
  return core::CompareBytes(name, KeyName(entry));
}

int64_t TFeatFindIndex::EntryPos(int32_t entry) const {
  if (entry < 0) return 0;
  if (entry >= EntryCount()) return FFileSize;
  return dir_.FilePos[static_cast<size_t>(entry)];
}

// Leaves sm at the last entry below the name and bg at the first one not below it. With 5 entries
// and a name between keys 1 and 2, the probes are 2, 0 and 1, ending with sm = 1 and bg = 2. A
// name before the first key leaves both at 0, one after the last key leaves both at n - 1.
bool TFeatFindIndex::FindBigSmallIndex(uint16_t feat_type, std::string_view name, int32_t& sm,
                                       int32_t& bg) const {
  const int32_t n = EntryCount();
  sm = 0;
  bg = n - 1;
  int32_t l = 0, h = n - 1;
  while (l <= h) {
    int32_t i = (l + h) / 2;
    const int c = CompareKey(feat_type, name, i);
    if (c > 0) {
      sm = i;
      l = i + 1;
    } else {
      bg = i;
      h = i - 1;
      if (c == 0) {
        // A match on entry 0 has no entry before it, so the pair becomes 0 and 1, distinct from
        // the 0 and 0 of a name before all keys.
        if (i == 0) i = 1;
        bg = i;
        sm = i - 1;
        return true;
      }
    }
  }
  return false;
}

bool TFeatFindIndex::FindFeatInfo(uint16_t feat_type, std::string_view name, int32_t& feat_id) {
  int32_t sm = 0, bg = 0;
  FindBigSmallIndex(feat_type, name, sm, bg);
  const int32_t n = EntryCount();
  if (n == 0 || (sm == 0 && bg == 0) || (sm == n - 1 && bg == n - 1)) return false;
  // In a flat file entry 0's position lies after its own record, so a walk from there would miss
  // it; the directory keeps its number instead.
  if (CompareKey(feat_type, name, 0) == 0) {
    feat_id = dir_.FirstFeatId;
    return true;
  }
  return WalkPages(EntryPos(sm), EntryPos(bg), [&](const internal::FeatNamePage& page) {
    return page.Find(feat_type, name, &feat_id);
  });
}

std::string TFeatFindIndex::FindFeat(uint16_t feat_type, std::string_view name) {
  int32_t id = 0;
  std::string out(1, '$');
  out.append(std::to_string(feat_type)).append(1, '_');
  out.append(FindFeatInfo(feat_type, name, id) ? std::to_string(id) : std::string(1, '0'));
  return out;
}

int32_t TFeatFindIndex::FindFeat(std::string_view name, int32_t feat_type) {
  int32_t id = 0;
  return FindFeatInfo(static_cast<uint16_t>(feat_type), name, id) ? id : -1;
}

// Rebuilds a front-coded name: after "market", a shared count of 4 and the suffix "ing" give
// "marking". A count above the previous length has nothing to copy from and is refused.
std::string TFeatFindIndex::ReadName(core::TStream& ss, std::string_view prev_name) {
  uint8_t shared = 0;
  if (ss.Read(&shared, 1) != 1) throw core::CorruptionError("Feature name record cut short");
  if (shared > prev_name.size())
    throw core::CorruptionError("Feature name shares more than the previous name");
  std::string name(prev_name.substr(0, shared));
  name += ReadStrFromStreamWithLenHBin(ss, -1);
  return name;
}

void TFeatFindIndex::GetFeatByNum4FeatType(uint16_t feat_type, core::TIntegerList& res_feat_ids) {
  const auto it = std::lower_bound(dir_.FeatTypes.begin(), dir_.FeatTypes.end(), feat_type);
  if (it == dir_.FeatTypes.end() || *it != feat_type) return;
  const auto j = static_cast<size_t>(it - dir_.FeatTypes.begin());
  // Reads from the entry before the type's first one up to the next type's first entry, or to the
  // last entry. With FeatTypesPos 0, 3, 7 the second type spans entries 2 to 7. The ends can hold
  // records of neighbouring types, hence the type test below.
  const int32_t s = dir_.FeatTypesPos[j] - 1;
  const int32_t e = j + 1 < dir_.FeatTypes.size() ? dir_.FeatTypesPos[j + 1] : EntryCount() - 1;
  if (e <= 0) return;
  const int64_t from = s <= 0 ? 0 : EntryPos(s), to = EntryPos(e);
  internal::FeatNameScanner scan(*F, from, to, FPagging,
                                 std::min(std::max<int64_t>(to - from, 1), kEnumBuffer), FFileName);
  TFeatNameItem item;
  while (scan.Next(item))
    if (item.FeatType == feat_type) res_feat_ids.Add(item.FeatId);
}

int32_t TFeatFindIndex::LoadTE_ConcIndex(const std::string& fn) {
  // Cleared first, so a missing file leaves the list empty and mask searches go to the names file.
  FTEConcIndex.Clear();
  if (!core::FileExists(fn)) return 0;
  core::TStringList lines;
  lines.LoadFromFile(fn);
  std::set<int32_t> terms;
  for (const uint16_t type : {uint16_t{20}, uint16_t{40}}) {
    core::TIntegerList ids;
    GetFeatByNum4FeatType(type, ids);
    for (int32_t i = 0; i < ids.Count(); ++i) terms.insert(ids[i]);
  }
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string& line = lines[i];
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    int32_t num = 0;
    const auto r = std::from_chars(line.data(), line.data() + eq, num);
    // The number must fill everything before '=': "57=x" is kept if 57 is a known term, while
    // "57a=x" and " 57=x" are skipped.
    if (r.ec != std::errc() || r.ptr != line.data() + eq) continue;
    if (terms.count(num) != 0) FTEConcIndex.Add(line);
  }
  return FTEConcIndex.Count();
}

std::string TFeatFindIndex::Describe() const {
  std::string out;
  for (int32_t i = 0; i < EntryCount(); ++i) {
    if (i > 0) out += ' ';
    out.append(std::to_string(KeyType(i))).append(1, ':').append(KeyName(i)).append(1, '@');
    out.append(std::to_string(EntryPos(i)));
  }
  out += " |";
  for (size_t j = 0; j < dir_.FeatTypes.size(); ++j) {
    out.append(1, ' ').append(std::to_string(dir_.FeatTypes[j])).append(1, '>');
    out.append(std::to_string(dir_.FeatTypesPos[j]));
  }
  return out;
}

}  // namespace idx
