#include "index/posting_heads.h"

#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <future>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

#include "core/coding.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/stream.h"
#include "core/string_list.h"
#include "index/descr_file.h"
#include "index/feat_reader.h"
#include "index/index_dir.h"
#include "index/internal/page_cache.h"
#include "index/page_format.h"

// The columns are loaded as native integers of their width.
static_assert(std::endian::native == std::endian::little);

namespace idx {
namespace {

constexpr char kMagic[4] = {'V', 'P', 'H', 'D'};
constexpr uint32_t kFormatVersion = 1;
constexpr int32_t kBlock = TPostingHeads::kBlockEntries;
constexpr int64_t kHeaderSize = 40;
constexpr int64_t kDirEntrySize = 32;
constexpr int64_t kBlockDirEntrySize = 24;
constexpr int kColumns = 4;  // document id deltas, counts, ranks, occurrence offset deltas
constexpr int kDocCol = 0, kCountCol = 1, kRankCol = 2, kOccCol = 3;
// The largest block: two code bytes and every column eight bytes wide but
// the ranks (one) and the counts (four).
constexpr uint32_t kMaxBlockData = 2 + kBlock * (8 + 4 + 1 + 8);

constexpr int64_t kSampleEdge = 64 << 10;
constexpr int64_t kSamplePiece = 4 << 10;
constexpr int64_t kSamplePieces = 64;
constexpr int64_t kSampleWhole = 2 * kSampleEdge + kSamplePieces * kSamplePiece;

constexpr uint32_t kPostingCache = 1 << 20;
constexpr size_t kFlushBytes = 1 << 20;

uint32_t Crc(const char* p, size_t n) {
  uLong crc = crc32(0L, Z_NULL, 0);
  while (n > 0) {
    const uInt take = static_cast<uInt>(std::min<size_t>(n, 1u << 30));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(p), take);
    p += take;
    n -= take;
  }
  return static_cast<uint32_t>(crc);
}

// The postings' sample checksum (layout in the header). A file that ends
// before its size was read has changed meanwhile: core::FileError.
uint32_t SampleChecksum(core::TStream& s, int64_t size, const std::string& name) {
  uLong crc = crc32(0L, Z_NULL, 0);
  std::vector<char> buf(static_cast<size_t>(kSampleEdge));
  auto add = [&](int64_t from, int64_t count) {
    count = std::min(count, size - from);
    while (count > 0) {
      const int64_t want = std::min<int64_t>(count, kSampleEdge);
      if (core::ReadStreamAt(s, from, buf.data(), want) != want)
        throw core::FileError("\"" + name + "\" ended before its size was read");
      crc = crc32(crc, reinterpret_cast<const Bytef*>(buf.data()), static_cast<uInt>(want));
      from += want;
      count -= want;
    }
  };
  if (size <= kSampleWhole) {
    add(0, size);
  } else {
    add(0, kSampleEdge);
    add(size - kSampleEdge, kSampleEdge);
    // i * size / 64 without the product overflowing.
    for (int64_t i = 0; i < kSamplePieces; ++i)
      add(size / kSamplePieces * i + size % kSamplePieces * i / kSamplePieces, kSamplePiece);
  }
  return static_cast<uint32_t>(crc);
}

int WidthCode(uint64_t max) {
  if (max <= 0xFF) return 0;
  if (max <= 0xFFFF) return 1;
  if (max <= 0xFFFFFFFF) return 2;
  return 3;
}

// One block's values before encoding, a column each.
struct TBlockValues {
  int32_t n = 0;
  uint64_t col[kColumns][kBlock];
};

template <typename T>
char* PutColumn(const uint64_t* v, int32_t count, char* p) {
  for (int32_t i = 0; i < count; ++i, p += sizeof(T)) {
    const T x = static_cast<T>(v[i]);
    std::memcpy(p, &x, sizeof(T));
  }
  return p;
}

void EncodeBlock(const TBlockValues& b, std::string* out) {
  const size_t head = out->size();
  out->resize(head + 2 + static_cast<size_t>(kColumns) * 8 * static_cast<size_t>(b.n));
  char* const base = out->data() + head;
  char* p = base + 2;
  uint8_t codes = 0, constants = 0;
  for (int c = 0; c < kColumns; ++c) {
    const uint64_t* v = b.col[c];
    uint64_t max = v[0];
    bool same = true;
    for (int32_t i = 1; i < b.n; ++i) {
      max = std::max(max, v[i]);
      same = same && v[i] == v[0];
    }
    const bool constant = b.n > 1 && same;
    const int code = WidthCode(max);
    codes = static_cast<uint8_t>(codes | (code << (2 * c)));
    if (constant) constants = static_cast<uint8_t>(constants | (1 << c));
    const int32_t count = constant ? 1 : b.n;
    switch (code) {
      case 0:
        p = PutColumn<uint8_t>(v, count, p);
        break;
      case 1:
        p = PutColumn<uint16_t>(v, count, p);
        break;
      case 2:
        p = PutColumn<uint32_t>(v, count, p);
        break;
      default:
        p = PutColumn<uint64_t>(v, count, p);
    }
  }
  base[0] = static_cast<char>(codes);
  base[1] = static_cast<char>(constants);
  out->resize(static_cast<size_t>(p - out->data()));
}

// The side file's bytes as they are made: appended through a buffer, with
// places written before (a list's block directory, the header) filled in
// afterwards.
class TOut {
 public:
  explicit TOut(core::TAtomicFile& f) : f_(f) {}
  int64_t Size() const { return flushed_ + static_cast<int64_t>(buf_.size()); }
  void Append(std::string_view b) {
    buf_.append(b);
    if (buf_.size() >= kFlushBytes) Flush();
  }
  void Patch(int64_t at, std::string_view b) {
    const size_t to_file =
        static_cast<size_t>(std::clamp<int64_t>(flushed_ - at, 0, static_cast<int64_t>(b.size())));
    for (size_t done = 0; done < to_file;) {
      const ssize_t n = ::pwrite(f_.Fd(), b.data() + done, to_file - done,
                                 static_cast<off_t>(at + static_cast<int64_t>(done)));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        throw core::FileError("Unable to write \"" + f_.Path() + "\" - " + std::strerror(errno));
      done += static_cast<size_t>(n);
    }
    if (to_file < b.size())
      std::memcpy(buf_.data() + (at + static_cast<int64_t>(to_file) - flushed_), b.data() + to_file,
                  b.size() - to_file);
  }
  void Flush() {
    f_.Write(buf_);
    flushed_ += static_cast<int64_t>(buf_.size());
    buf_.clear();
  }

 private:
  core::TAtomicFile& f_;
  std::string buf_;
  int64_t flushed_ = 0;
};

// A run of lists' bytes made apart from the file (on a worker), with the
// same calls as TOut; offsets are from the run's start.
class TMemOut {
 public:
  int64_t Size() const { return static_cast<int64_t>(buf_.size()); }
  void Append(std::string_view b) { buf_.append(b); }
  void Patch(int64_t at, std::string_view b) { std::memcpy(buf_.data() + at, b.data(), b.size()); }
  const std::string& Bytes() const { return buf_; }

 private:
  std::string buf_;
};

struct TLongList {
  int64_t Pos = 0, Len = 0;
  int32_t DocCount = 0;
  int32_t Conf = 0;
};

[[noreturn]] void DamagedPostings(const std::string& fn, const TLongList& l,
                                  const std::string& what) {
  throw core::CorruptionError("Damaged index file \"" + fn + "\": the list of " +
                              std::to_string(l.DocCount) + " entries at " + std::to_string(l.Pos) +
                              ": " + what);
}

// Appends block k of a list to out and fills its entry of the block
// directory: the block's last document id, the end of its last entry in the
// postings, and the block's place after the directory and its size.
template <class TOutput>
void PutBlock(const TBlockValues& b, uint32_t k, TDocId last_id, int64_t end, int64_t data_start,
              TOutput& out, std::string* block_dir, std::string* data) {
  data->clear();
  EncodeBlock(b, data);
  char* e = block_dir->data() + static_cast<size_t>(k) * kBlockDirEntrySize;
  core::EncodeFixed64(e, static_cast<uint64_t>(last_id));
  core::EncodeFixed64(e + 8, static_cast<uint64_t>(end));
  core::EncodeFixed32(e + 16, static_cast<uint32_t>(out.Size() - data_start));
  core::EncodeFixed32(e + 20, static_cast<uint32_t>(data->size()));
  out.Append(*data);
}

// A list's entry of the file's directory.
void PutDirEntry(const TPostingHeads::TList& e, std::string* dir) {
  core::PutFixed64(dir, static_cast<uint64_t>(e.SectionPos));
  core::PutFixed64(dir, static_cast<uint64_t>(e.Len));
  core::PutFixed32(dir, static_cast<uint32_t>(e.DocCount));
  core::PutFixed32(dir, e.BlockCount);
  core::PutFixed64(dir, static_cast<uint64_t>(e.ListOffset));
}

// Appends the directory of `lists` lists after the last list and writes the
// header over the reserved start: what ties the file to its postings (their
// size and sampled checksum) and where the directory lies, with its CRC.
void PutDirAndHeader(const std::string& dir, uint32_t lists, core::TStream& postings,
                     int64_t postings_size, const std::string& postings_path, TOut& out) {
  const int64_t dir_offset = out.Size();
  out.Append(dir);
  std::string header(kMagic, sizeof kMagic);
  core::PutFixed32(&header, kFormatVersion);
  core::PutFixed64(&header, static_cast<uint64_t>(postings_size));
  core::PutFixed32(&header, SampleChecksum(postings, postings_size, postings_path));
  core::PutFixed32(&header, static_cast<uint32_t>(kBlock));
  core::PutFixed64(&header, static_cast<uint64_t>(dir_offset));
  core::PutFixed32(&header, lists);
  core::PutFixed32(&header, Crc(dir.data(), dir.size()));
  out.Patch(0, header);
}

// Writes the heads of one list (its block directory, then its blocks) at
// the end of out; answers its directory entry.
template <class TOutput>
TPostingHeads::TList WriteList(TStreamReader& r, const TLongList& l, const std::string& fn,
                               TOutput& out) {
  const bool with_rank = (l.Conf & 1) != 0, with_pos = (l.Conf & 2) != 0;
  const bool with_sent = (l.Conf & 4) != 0, with_len = (l.Conf & 8) != 0;
  const uint32_t blocks = static_cast<uint32_t>((l.DocCount + kBlock - 1) / kBlock);
  const int64_t list_offset = out.Size();
  std::string block_dir(static_cast<size_t>(blocks) * kBlockDirEntrySize, '\0');
  out.Append(block_dir);
  const int64_t data_start = out.Size();
  auto heads = std::make_unique<TEntryHeads>();
  TBlockValues b;
  std::string data;
  TDocId prev_id = 0, last_id = -1;
  int64_t prev_end = 0;
  int32_t left = l.DocCount;
  for (uint32_t k = 0; k < blocks; ++k) {
    b.n = std::min(kBlock, left);
    int64_t prev_occ = prev_end;
    for (int32_t got = 0; got < b.n;) {
      const int32_t m =
          r.DecodeEntryHeads(b.n - got, with_rank, with_pos, with_sent, with_len, heads.get());
      for (int32_t i = 0; i < m; ++i, ++got) {
        const TDocId id = heads->DocId[i];
        if (id <= last_id) DamagedPostings(fn, l, "document ids do not ascend");
        if (heads->PosCnt[i] < 0) DamagedPostings(fn, l, "a negative occurrence count");
        b.col[kDocCol][got] = static_cast<uint64_t>(id) - static_cast<uint64_t>(prev_id);
        b.col[kCountCol][got] = static_cast<uint64_t>(heads->PosCnt[i]);
        b.col[kRankCol][got] = heads->Rank[i];
        b.col[kOccCol][got] = static_cast<uint64_t>(heads->OccOffset[i] - prev_occ);
        prev_id = last_id = id;
        prev_occ = heads->OccOffset[i];
      }
    }
    const int64_t end = r.ReadOffset();
    PutBlock(b, k, last_id, end, data_start, out, &block_dir, &data);
    prev_end = end;
    left -= b.n;
  }
  if (prev_end != l.Len)
    DamagedPostings(
        fn, l,
        "its entries take " + std::to_string(prev_end) + " of " + std::to_string(l.Len) + " bytes");
  out.Patch(list_offset, block_dir);
  return {.SectionPos = l.Pos,
          .Len = l.Len,
          .DocCount = l.DocCount,
          .BlockCount = blocks,
          .ListOffset = list_offset};
}

}  // namespace

struct TPostingHeadsWriter::TImpl {
  explicit TImpl(const std::string& path) : file(path), out(file) {
    out.Append(std::string(kHeaderSize, '\0'));
  }
  core::TAtomicFile file;
  TOut out;
  std::string dir;
  uint32_t lists = 0;
  int64_t last_pos = -1;
};

TPostingHeadsWriter::TPostingHeadsWriter(const std::string& path)
    : impl_(std::make_unique<TImpl>(path)) {}

TPostingHeadsWriter::~TPostingHeadsWriter() = default;

void TPostingHeadsWriter::AddList(int64_t section_pos, int64_t len,
                                  const std::vector<THead>& heads) {
  const auto count = static_cast<int64_t>(heads.size());
  if (count < TPostingHeads::kMinDocs || count > INT32_MAX) return;
  if ((count + kBlock - 1) / kBlock * int64_t{kMaxBlockData} > UINT32_MAX) return;
  if (section_pos <= impl_->last_pos)
    throw core::Exception("Posting heads: lists added out of order at " +
                          std::to_string(section_pos));
  impl_->last_pos = section_pos;
  TOut& out = impl_->out;
  const auto blocks = static_cast<uint32_t>((count + kBlock - 1) / kBlock);
  const int64_t list_offset = out.Size();
  std::string block_dir(static_cast<size_t>(blocks) * kBlockDirEntrySize, '\0');
  out.Append(block_dir);
  const int64_t data_start = out.Size();
  auto b = std::make_unique<TBlockValues>();
  std::string data;
  TDocId prev_id = 0;
  int64_t prev_end = 0;
  size_t at = 0;
  for (uint32_t k = 0; k < blocks; ++k) {
    b->n = static_cast<int32_t>(std::min<int64_t>(kBlock, count - static_cast<int64_t>(at)));
    int64_t prev_occ = prev_end;
    for (int32_t i = 0; i < b->n; ++i, ++at) {
      const THead& h = heads[at];
      b->col[kDocCol][i] = static_cast<uint64_t>(h.DocId) - static_cast<uint64_t>(prev_id);
      b->col[kCountCol][i] = static_cast<uint64_t>(h.PosCnt);
      b->col[kRankCol][i] = h.Rank;
      b->col[kOccCol][i] = static_cast<uint64_t>(h.OccOffset - prev_occ);
      prev_id = h.DocId;
      prev_occ = h.OccOffset;
    }
    const int64_t end = heads[at - 1].EndOffset;
    PutBlock(*b, k, prev_id, end, data_start, out, &block_dir, &data);
    prev_end = end;
  }
  out.Patch(list_offset, block_dir);
  PutDirEntry({.SectionPos = section_pos,
               .Len = len,
               .DocCount = static_cast<int32_t>(count),
               .BlockCount = blocks,
               .ListOffset = list_offset},
              &impl_->dir);
  ++impl_->lists;
}

void TPostingHeadsWriter::Finish(const std::string& postings_path) {
  core::TFileStream postings(postings_path, core::fmOpenRead | core::fmShareDenyWrite);
  const int64_t postings_size = postings.Size();
  TOut& out = impl_->out;
  PutDirAndHeader(impl_->dir, impl_->lists, postings, postings_size, postings_path, out);
  out.Flush();
  impl_->file.Commit();
}

void WritePostingHeads(const std::string& idx_dir) { WritePostingHeads(idx_dir, ""); }

namespace {

void WriteHeads(const std::string& idx_dir, std::string_view name_prefix,
                const std::string* descr_text);

}  // namespace

void WritePostingHeads(const std::string& idx_dir, std::string_view name_prefix) {
  WriteHeads(idx_dir, name_prefix, nullptr);
}

void WritePostingHeadsWithDescr(const std::string& idx_dir, std::string_view descr_text) {
  const std::string text(descr_text);
  WriteHeads(idx_dir, "", &text);
}

namespace {

// descr_text: the description's text, or null to read the folder's file.
void WriteHeads(const std::string& idx_dir, std::string_view name_prefix,
                const std::string* descr_text) {
  auto path = [&](std::string_view name) {
    return core::JoinPath(idx_dir, std::string(name_prefix) + std::string(name));
  };
  const std::string out_path = path(PostingHeadsFileName);
  const std::string descr_path = path(kIdxDescrFileName);
  core::TStringList sl;
  if (descr_text != nullptr)
    sl.SetText(*descr_text);
  else
    sl.LoadFromFile(descr_path);
  if (sl.Count() == 0)
    throw core::CorruptionError("Damaged index file \"" + descr_path + "\": it is empty");
  const TDescrFile descr(sl, idx_dir);
  const int32_t pack = descr.IndexPack();
  if (pack != 0 && pack != 2) {
    // One zlib stream cannot be entered at an entry: no heads to offer.
    if (::unlink(out_path.c_str()) != 0 && errno != ENOENT)
      throw core::FileError("Unable to delete \"" + out_path + "\" - " + std::strerror(errno));
    return;
  }

  const std::string postings_path = path(DocFeatFile2Name);
  const std::string feats_path = path(kIdxFeatsFileName);
  core::TFileStream postings(postings_path, core::fmOpenRead | core::fmShareDenyWrite);
  const int64_t postings_size = postings.Size();
  std::vector<TLongList> lists;
  {
    TFeatReader feats(feats_path, 0, 1 << 20);
    for (; !feats.Eof(); feats.Next()) {
      const int32_t t = feats.Current().FeatType;
      const int32_t conf = t >= 0 && t < static_cast<int32_t>(descr.ReadFeatTypeConf.size())
                               ? descr.ReadFeatTypeConf[static_cast<size_t>(t)]
                               : descr.DefFeatTypeRead;
      for (int32_t z = 0; z < feats.ZoneCount(); ++z) {
        const TFeatPLF& plf = feats.PLF(z);
        if (plf.DocCount < TPostingHeads::kMinDocs) continue;
        if (plf.DocFirstPos < 0 || plf.Len <= 0 || plf.Len > postings_size - plf.DocFirstPos)
          throw core::CorruptionError("Damaged index file \"" + feats_path + "\": the list of " +
                                      feats.Name() + " lies outside \"" + postings_path + "\"");
        lists.push_back({plf.DocFirstPos, plf.Len, plf.DocCount, conf});
      }
    }
  }
  std::sort(lists.begin(), lists.end(),
            [](const TLongList& a, const TLongList& b) { return a.Pos < b.Pos; });
  // A section named twice is written once; two different lists at one
  // place cannot both be right.
  std::vector<TLongList> unique;
  for (const TLongList& l : lists) {
    if (!unique.empty() && unique.back().Pos == l.Pos) {
      const TLongList& u = unique.back();
      if (u.Len != l.Len || u.DocCount != l.DocCount || u.Conf != l.Conf)
        throw core::CorruptionError("Damaged index file \"" + feats_path +
                                    "\": two different lists at " + std::to_string(l.Pos));
      continue;
    }
    // A list whose blocks might outgrow the 32-bit data offsets is read
    // from the postings alone.
    if ((l.DocCount + int64_t{kBlock} - 1) / kBlock * int64_t{kMaxBlockData} > UINT32_MAX) continue;
    unique.push_back(l);
  }

  core::TAtomicFile file(out_path);
  TOut out(file);
  out.Append(std::string(kHeaderSize, '\0'));
  // The lists are decoded on up to eight workers, a run of consecutive
  // lists each, and laid out here in their order: a list's bytes do not
  // depend on where it lies (its block offsets are from its own start), so
  // the file is the one a single pass writes. The decode was 0.13-0.19 s
  // of the 20,000-document road's builder, on the thread that ends it;
  // three workers left 0.07 s of it, eight 0.03 s (a run of at most 2 MiB
  // of postings in flight on each).
  struct TRun {
    size_t Begin = 0, End = 0;
    TMemOut Bytes;
    std::vector<TPostingHeads::TList> Lists;
  };
  auto decode = [&](TRun& run) {
    core::TFileStream in(postings_path, core::fmOpenRead | core::fmShareDenyWrite);
    std::vector<char> cache(kPostingCache);
    for (size_t i = run.Begin; i < run.End; ++i) {
      const TLongList& l = unique[i];
      TStreamReader r(TDataAction::daRead, &in, l.Pos, l.Len, static_cast<uint8_t>(pack),
                      descr.Version(), kPostingCache, cache.data());
      try {
        run.Lists.push_back(WriteList(r, l, postings_path, run.Bytes));
      } catch (const core::CorruptionError& err) {
        const std::string what = err.what();
        if (what.find(postings_path) != std::string::npos) throw;
        DamagedPostings(postings_path, l, what);
      }
    }
  };
  const unsigned hw = std::thread::hardware_concurrency();
  const size_t workers = std::clamp<size_t>(hw > 1 ? hw - 1 : 1, 1, 8);
  // Runs of a 32nd of the postings, 16 KiB to 2 MiB: several a worker, and
  // little held at once (the runs in flight, each about half that).
  const int64_t run_postings = std::clamp<int64_t>(postings_size / 32, 16 << 10, 2 << 20);
  std::deque<std::pair<std::unique_ptr<TRun>, std::future<void>>> inflight;
  std::string dir;
  auto finish_oldest = [&] {
    std::pair<std::unique_ptr<TRun>, std::future<void>> run = std::move(inflight.front());
    inflight.pop_front();
    run.second.get();
    const int64_t base = out.Size();
    for (TPostingHeads::TList e : run.first->Lists) {
      e.ListOffset += base;
      PutDirEntry(e, &dir);
    }
    out.Append(run.first->Bytes.Bytes());
  };
  try {
    for (size_t i = 0; i < unique.size();) {
      auto run = std::make_unique<TRun>();
      run->Begin = i;
      for (int64_t bytes = 0; i < unique.size() && bytes < run_postings; ++i)
        bytes += unique[i].Len;
      run->End = i;
      if (inflight.size() >= workers) finish_oldest();
      TRun* job = run.get();
      inflight.emplace_back(std::move(run),
                            std::async(std::launch::async, [&decode, job] { decode(*job); }));
    }
    while (!inflight.empty()) finish_oldest();
  } catch (...) {
    // The first failure in list order is the one a single pass meets.
    for (auto& r : inflight)
      if (r.second.valid()) r.second.wait();
    throw;
  }
  PutDirAndHeader(dir, static_cast<uint32_t>(unique.size()), postings, postings_size, postings_path,
                  out);
  out.Flush();
  file.Commit();
}

}  // namespace

// ---- TPostingHeads ---------------------------------------------------------

// Keyed by the list's offset in the file; a reader takes a directory under
// the lock and keeps its own reference, so one dropped meanwhile stays
// whole until its last reader ends.
struct TPostingHeads::TDirCache {
  std::mutex Mutex;
  internal::PageCache<std::shared_ptr<const TBlockDir>> Dirs{kDirCacheBytes};
  size_t Reads = 0;
};

TPostingHeads::TPostingHeads()
    : dirs_(std::make_unique<TDirCache>()), read_size_(TListHeadsReader::kWindow) {}

TPostingHeads::~TPostingHeads() {
  if (map_ != nullptr) ::munmap(const_cast<char*>(map_), map_size_);
}

std::unique_ptr<TPostingHeads> TPostingHeads::Open(const std::string& idx_dir) {
  try {
    const std::string fn = core::JoinPath(idx_dir, PostingHeadsFileName);
    if (!core::FileExists(fn)) return nullptr;
    std::unique_ptr<TPostingHeads> h(new TPostingHeads);
    h->path_ = fn;
    h->file_ = std::make_unique<core::TFileStream>(fn, core::fmOpenRead | core::fmShareDenyWrite);
    core::TStream& f = *h->file_;
    const int64_t size = f.Size();
    char head[kHeaderSize];
    if (size < kHeaderSize || core::ReadStreamAt(f, 0, head, kHeaderSize) != kHeaderSize)
      return nullptr;
    if (std::memcmp(head, kMagic, sizeof kMagic) != 0 ||
        core::DecodeFixed32(head + 4) != kFormatVersion ||
        core::DecodeFixed32(head + 20) != static_cast<uint32_t>(kBlock))
      return nullptr;
    const uint64_t dir_offset = core::DecodeFixed64(head + 24);
    const uint64_t count = core::DecodeFixed32(head + 32);
    if (dir_offset < static_cast<uint64_t>(kHeaderSize) ||
        dir_offset > static_cast<uint64_t>(size) ||
        static_cast<uint64_t>(size) - dir_offset != count * kDirEntrySize)
      return nullptr;
    std::string dir(static_cast<size_t>(count * kDirEntrySize), '\0');
    if (core::ReadStreamAt(f, static_cast<int64_t>(dir_offset), dir.data(),
                           static_cast<int64_t>(dir.size())) != static_cast<int64_t>(dir.size()) ||
        Crc(dir.data(), dir.size()) != core::DecodeFixed32(head + 36))
      return nullptr;
    h->dir_offset_ = static_cast<int64_t>(dir_offset);

    // Stale: the postings are not the ones the heads were taken from.
    core::TFileStream postings(core::JoinPath(idx_dir, DocFeatFile2Name),
                               core::fmOpenRead | core::fmShareDenyWrite);
    const int64_t postings_size = postings.Size();
    if (static_cast<uint64_t>(postings_size) != core::DecodeFixed64(head + 8) ||
        SampleChecksum(postings, postings_size, postings.FileName()) !=
            core::DecodeFixed32(head + 16))
      return nullptr;

    // Every entry in range and in order, so that Find and the readers need
    // not check them again.
    h->lists_.reserve(static_cast<size_t>(count));
    int64_t lists_end = kHeaderSize;
    for (uint64_t i = 0; i < count; ++i) {
      const char* p = dir.data() + i * kDirEntrySize;
      const TList l{.SectionPos = static_cast<int64_t>(core::DecodeFixed64(p)),
                    .Len = static_cast<int64_t>(core::DecodeFixed64(p + 8)),
                    .DocCount = static_cast<int32_t>(core::DecodeFixed32(p + 16)),
                    .BlockCount = core::DecodeFixed32(p + 20),
                    .ListOffset = static_cast<int64_t>(core::DecodeFixed64(p + 24))};
      if (l.SectionPos < 0 || l.Len <= 0 || l.Len > postings_size - l.SectionPos ||
          l.DocCount <= 0 ||
          l.BlockCount != static_cast<uint32_t>((int64_t{l.DocCount} + kBlock - 1) / kBlock) ||
          (!h->lists_.empty() && l.SectionPos <= h->lists_.back().SectionPos) ||
          l.ListOffset < lists_end ||
          int64_t{l.BlockCount} * kBlockDirEntrySize > h->dir_offset_ - l.ListOffset)
        return nullptr;
      lists_end = l.ListOffset + int64_t{l.BlockCount} * kBlockDirEntrySize;
      h->lists_.push_back(l);
    }
    h->IndexRuns(kTopEvery);
    // Where it cannot be mapped, the windows serve.
    void* map =
        ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, h->file_->Handle(), 0);
    if (map != MAP_FAILED) {
      h->map_ = static_cast<const char*>(map);
      h->map_size_ = static_cast<size_t>(size);
    }
    return h;
  } catch (const std::exception&) {
    return nullptr;
  }
}

const TPostingHeads::TList* TPostingHeads::Find(int64_t section_pos, int64_t len,
                                                int32_t doc_count) const {
  // The run whose first list is the last at or below section_pos.
  const size_t run =
      static_cast<size_t>(std::upper_bound(top_.begin(), top_.end(), section_pos) - top_.begin());
  if (run == 0) return nullptr;
  const auto every = static_cast<std::ptrdiff_t>(top_every_);
  const auto from = lists_.begin() + static_cast<std::ptrdiff_t>(run - 1) * every;
  const auto to = lists_.end() - from > every ? from + every : lists_.end();
  auto it = std::lower_bound(from, to, section_pos,
                             [](const TList& l, int64_t pos) { return l.SectionPos < pos; });
  if (it == to || it->SectionPos != section_pos || it->Len != len || it->DocCount != doc_count)
    return nullptr;
  return &*it;
}

void TPostingHeads::TEST_FindInRunsOf(size_t every) { IndexRuns(every); }

void TPostingHeads::IndexRuns(size_t every) {
  top_every_ = std::max<size_t>(every, 1);
  top_.clear();
  for (size_t i = 0; i < lists_.size(); i += top_every_) top_.push_back(lists_[i].SectionPos);
}

void TPostingHeads::TEST_ReadThroughWindow(uint32_t read_size) {
  use_map_ = false;
  read_size_ = std::max(read_size, 1u);
}

void TPostingHeads::SetDirCacheBudget(size_t bytes) {
  std::lock_guard lock(dirs_->Mutex);
  dirs_->Dirs.SetBudget(bytes);
}

size_t TPostingHeads::DirCacheBytes() const {
  std::lock_guard lock(dirs_->Mutex);
  return dirs_->Dirs.Bytes();
}

size_t TPostingHeads::DirReads() const {
  std::lock_guard lock(dirs_->Mutex);
  return dirs_->Reads;
}

std::shared_ptr<const TPostingHeads::TBlockDir> TPostingHeads::Directory(const TList& list) const {
  {
    std::lock_guard lock(dirs_->Mutex);
    if (const auto* kept = dirs_->Dirs.Find(list.ListOffset)) return *kept;
  }
  // Read and checked outside the lock: a positioned read leaves the handle
  // to the others. Two readers of a list not yet kept may both read it.
  std::shared_ptr<const TBlockDir> dir = ReadDirectory(list);
  const size_t bytes = sizeof(TBlockDir) + dir->LastIds.size() * sizeof(int64_t) +
                       dir->Ends.size() * sizeof(int64_t) + dir->DataAt.size() * sizeof(uint32_t);
  std::lock_guard lock(dirs_->Mutex);
  ++dirs_->Reads;
  dirs_->Dirs.Insert(list.ListOffset, dir, bytes);
  return dir;
}

size_t TPostingHeads::MemoryBytes() const {
  // The name is held twice: here and by the stream.
  return sizeof(*this) + sizeof(core::TFileStream) + lists_.capacity() * sizeof(TList) +
         top_.capacity() * sizeof(int64_t) + 2 * path_.capacity();
}

// ---- TListHeadsReader ------------------------------------------------------

namespace {

[[noreturn]] void DamagedHeads(const std::string& path, int64_t section_pos, int32_t k,
                               const std::string& what) {
  throw core::CorruptionError("Damaged index file \"" + path + "\": the heads of the list at " +
                              std::to_string(section_pos) +
                              (k >= 0 ? ", block " + std::to_string(k) : std::string()) + ": " +
                              what);
}

// n values of width sizeof(T) (one, repeated, when constant) into out.
template <typename T, typename Out>
void LoadAs(const char* p, bool constant, int32_t n, Out* out) {
  if (constant) {
    T v;
    std::memcpy(&v, p, sizeof v);
    std::fill(out, out + n, static_cast<Out>(v));
    return;
  }
  for (int32_t i = 0; i < n; ++i) {
    T v;
    std::memcpy(&v, p + i * sizeof(T), sizeof v);
    out[i] = static_cast<Out>(v);
  }
}

template <typename Out>
void LoadColumn(const char* p, int code, bool constant, int32_t n, Out* out) {
  switch (code) {
    case 0:
      return LoadAs<uint8_t>(p, constant, n, out);
    case 1:
      return LoadAs<uint16_t>(p, constant, n, out);
    case 2:
      return LoadAs<uint32_t>(p, constant, n, out);
    default:
      return LoadAs<uint64_t>(p, constant, n, out);
  }
}

// The running sums of n deltas of width sizeof(T) from base, into out;
// false when a delta after the first is 0 (and the first too, with
// first_may_be_0 false). Deltas of at most four bytes cannot carry a sum of
// 64 of them past 2^64 from below 2^63: with no zero delta the sums ascend
// until one passes 2^63, which the caller's test of the last sum catches.
template <typename T, typename Out>
bool SumDeltasAs(const char* p, int32_t n, uint64_t base, bool first_may_be_0, Out* out) {
  static_assert(sizeof(T) <= 4);
  // Two loops: the test of the deltas runs on vectors, the sums one by one.
  T first;
  std::memcpy(&first, p, sizeof first);
  T zero = 0;
  for (int32_t i = 1; i < n; ++i) {
    T v;
    std::memcpy(&v, p + i * sizeof(T), sizeof v);
    zero |= static_cast<T>(v == 0);
  }
  uint64_t acc = base;
#pragma GCC unroll 8
  for (int32_t i = 0; i < n; ++i) {
    T v;
    std::memcpy(&v, p + i * sizeof(T), sizeof v);
    acc += v;
    out[i] = static_cast<Out>(acc);
  }
  return zero == 0 && (first_may_be_0 || first != 0);
}

// SumDeltasAs for a column of width code 0-2 stored value by value: the
// checks of the general path in one pass. Returns -1 for the other columns
// (constant, or eight bytes wide), which take the general path.
template <typename Out>
int SumDeltas(const char* p, int code, bool constant, int32_t n, uint64_t base, bool first_may_be_0,
              Out* out) {
  if (constant) return -1;
  switch (code) {
    case 0:
      return SumDeltasAs<uint8_t>(p, n, base, first_may_be_0, out) ? 1 : 0;
    case 1:
      return SumDeltasAs<uint16_t>(p, n, base, first_may_be_0, out) ? 1 : 0;
    case 2:
      return SumDeltasAs<uint32_t>(p, n, base, first_may_be_0, out) ? 1 : 0;
    default:
      return -1;
  }
}

}  // namespace

TListHeadsReader::TListHeadsReader(const TPostingHeads& file, const TPostingHeads::TList& list)
    : file_(file), list_(list), read_size_(file.read_size_) {
  // The directory of the file keeps every list's data before it, inside
  // the mapping.
  if (file.map_ != nullptr && file.use_map_)
    mapped_data_ = file.map_ + list.ListOffset + int64_t{list.BlockCount} * kBlockDirEntrySize;
}

TListHeadsReader::~TListHeadsReader() = default;

void TListHeadsReader::Damaged(int32_t k, const std::string& what) const {
  DamagedHeads(file_.path_, list_.SectionPos, k, what);
}

void TListHeadsReader::LoadDirectory() {
  dir_ = file_.Directory(list_);
  last_ids_ = dir_->LastIds.data();
  ends_ = dir_->Ends.data();
  data_at_ = dir_->DataAt.data();
}

std::shared_ptr<const TPostingHeads::TBlockDir> TPostingHeads::ReadDirectory(
    const TList& list) const {
  auto damaged = [&](int32_t k, const char* what) {
    DamagedHeads(path_, list.SectionPos, k, what);
  };
  const size_t blocks = list.BlockCount;
  std::string bytes(blocks * kBlockDirEntrySize, '\0');
  if (core::ReadStreamAt(*file_, list.ListOffset, bytes.data(),
                         static_cast<int64_t>(bytes.size())) != static_cast<int64_t>(bytes.size()))
    damaged(-1, "the block directory is cut short");
  auto dir = std::make_shared<TBlockDir>();
  dir->LastIds.resize(blocks);
  dir->Ends.resize(blocks);
  dir->DataAt.resize(blocks + 1);
  // The list's data ends before the directory of the file.
  const int64_t data_room = dir_offset_ - list.ListOffset - static_cast<int64_t>(bytes.size());
  int64_t prev_id = -1, prev_end = 0, at = 0;
  for (size_t k = 0; k < blocks; ++k) {
    const char* e = bytes.data() + k * kBlockDirEntrySize;
    const auto id = static_cast<int64_t>(core::DecodeFixed64(e));
    const auto end = static_cast<int64_t>(core::DecodeFixed64(e + 8));
    const uint32_t data_offset = core::DecodeFixed32(e + 16);
    const uint32_t data_len = core::DecodeFixed32(e + 20);
    const int32_t bk = static_cast<int32_t>(k);
    if (id <= prev_id) damaged(bk, "the last document ids do not ascend");
    if (end <= prev_end || end > list.Len) damaged(bk, "the end offsets are out of order");
    if (data_offset != at || data_len < 2 || data_len > kMaxBlockData || data_len > data_room - at)
      damaged(bk, "the block data lie out of place");
    dir->LastIds[k] = prev_id = id;
    dir->Ends[k] = prev_end = end;
    dir->DataAt[k] = data_offset;
    at += data_len;
  }
  if (prev_end != list.Len) damaged(-1, "the blocks end before the list");
  dir->DataAt[blocks] = static_cast<uint32_t>(at);
  return dir;
}

const char* TListHeadsReader::Window(uint32_t from, uint32_t need) {
  // The block directory keeps the data inside the list's (checked when it
  // was read): a mapped block needs no test.
  if (mapped_data_ != nullptr) return mapped_data_ + from;
  if (from >= window_from_ && from - window_from_ + uint64_t{need} <= window_len_)
    return window_.Data() + (from - window_from_);
  const uint32_t total = data_at_[list_.BlockCount];
  const uint32_t len = std::min(std::max(need, read_size_), total - from);
  const int64_t data_start = list_.ListOffset + int64_t{list_.BlockCount} * kBlockDirEntrySize;
  window_from_ = from;
  window_len_ = 0;
  char* data = window_.Reserve(len);
  if (core::ReadStreamAt(*file_.file_, data_start + from, data, len) != len)
    Damaged(-1, "the block data are cut short");
  window_len_ = len;
  return data;
}

int32_t TListHeadsReader::FindBlock(int64_t doc_id, int32_t from) {
  Load();
  const int64_t n = list_.BlockCount;
  if (from < 0) from = 0;
  if (from >= n) return static_cast<int32_t>(n);
  const int64_t* ids = last_ids_;
  if (ids[from] >= doc_id) return from;
  // ids[lo] < doc_id; the answer lies in (lo, hi].
  int64_t lo = from, step = 1, hi = from + 1;
  while (hi < n && ids[hi] < doc_id) {
    lo = hi;
    step *= 2;
    hi = lo + step;
  }
  const int64_t end = std::min(hi + 1, n);
  return static_cast<int32_t>(std::lower_bound(ids + lo + 1, ids + end, doc_id) - ids);
}

int32_t TListHeadsReader::DecodeBlock(int32_t k, TEntryHeads* heads) {
  const int32_t n = DecodeIds(k, heads);
  DecodeRest(heads);
  return n;
}

int32_t TListHeadsReader::DecodeIds(int32_t k, TEntryHeads* heads) {
  if (k < 0 || k >= BlockCount())
    throw core::ListError("Block index (" + std::to_string(k) + ") out of bounds");
  Load();
  const size_t bk = static_cast<size_t>(k);
  const uint32_t len = data_at_[bk + 1] - data_at_[bk];
  const char* p = Window(data_at_[bk], len);
  const int32_t n = k + 1 < BlockCount() ? kBlock : list_.DocCount - k * kBlock;
  const auto codes = static_cast<uint8_t>(p[0]);
  const auto constants = static_cast<uint8_t>(p[1]);
  int code[kColumns];
  bool constant[kColumns];
  uint32_t need = 2;
  for (int c = 0; c < kColumns; ++c) {
    code[c] = (codes >> (2 * c)) & 3;
    constant[c] = ((constants >> c) & 1) != 0;
    need += (constant[c] ? 1u : static_cast<uint32_t>(n)) << code[c];
  }
  if (constants >> kColumns != 0 || code[kRankCol] != 0 || code[kCountCol] > 2)
    Damaged(k, "unknown column widths");
  if (need != len)
    Damaged(k, "the block holds " + std::to_string(len) + " bytes, not " + std::to_string(need));
  // Deltas are summed in unsigned arithmetic (a damaged one wraps, never
  // overflows); what comes out is checked as a whole.
  const int64_t prev_id = k == 0 ? -1 : last_ids_[bk - 1];
  const uint64_t base = k == 0 ? 0 : static_cast<uint64_t>(prev_id);
  // The list's first id may be 0, one above the -1 before it.
  const int fast =
      SumDeltas(p + 2, code[kDocCol], constant[kDocCol], n, base, k == 0, heads->DocId);
  bool ids_bad;
  if (fast >= 0) {
    ids_bad = fast == 0 || heads->DocId[n - 1] != last_ids_[bk];
  } else {
    uint64_t delta[kBlock];
    LoadColumn(p + 2, code[kDocCol], constant[kDocCol], n, delta);
    uint64_t acc = base;
    for (int32_t i = 0; i < n; ++i) heads->DocId[i] = static_cast<int64_t>(acc += delta[i]);
    ids_bad = heads->DocId[0] <= prev_id || heads->DocId[n - 1] != last_ids_[bk];
    for (int32_t i = 1; i < n; ++i) ids_bad |= heads->DocId[i] <= heads->DocId[i - 1];
  }
  heads->DocId[n] = INT64_MAX;
  if (ids_bad) Damaged(k, "the document ids do not ascend to the block's last");
  rest_k_ = k;
  rest_n_ = n;
  rest_codes_ = codes;
  rest_constants_ = constants;
  rest_from_ =
      data_at_[bk] + 2 + ((constant[kDocCol] ? 1u : static_cast<uint32_t>(n)) << code[kDocCol]);
  return n;
}

void TListHeadsReader::DecodeRest(TEntryHeads* heads) {
  const int32_t k = rest_k_, n = rest_n_;
  if (k < 0) throw core::ListError("No block decoded");
  const size_t bk = static_cast<size_t>(k);
  const char* col = Window(rest_from_, data_at_[bk + 1] - rest_from_);
  auto next = [&](int c) {
    const int code = (rest_codes_ >> (2 * c)) & 3;
    const bool constant = ((rest_constants_ >> c) & 1) != 0;
    const char* at = col;
    col += (constant ? 1 : n) << code;
    return std::pair{at, std::pair{code, constant}};
  };
  auto load = [&](int c, auto* out) {
    const auto [at, how] = next(c);
    LoadColumn(at, how.first, how.second, n, out);
  };
  const int count_code = (rest_codes_ >> (2 * kCountCol)) & 3;
  load(kCountCol, heads->PosCnt);
  load(kRankCol, heads->Rank);
  const int64_t prev_end = k == 0 ? 0 : ends_[bk - 1];
  const auto [occ_at, occ_how] = next(kOccCol);
  // Every offset lies above the one before, the first above prev_end (>= 0).
  const int fast = SumDeltas(occ_at, occ_how.first, occ_how.second, n,
                             static_cast<uint64_t>(prev_end), false, heads->OccOffset);
  bool occ_bad;
  if (fast >= 0) {
    // Unsigned: a sum past 2^63 is no offset.
    occ_bad = fast == 0 ||
              static_cast<uint64_t>(heads->OccOffset[n - 1]) > static_cast<uint64_t>(ends_[bk]);
  } else {
    uint64_t delta[kBlock];
    LoadColumn(occ_at, occ_how.first, occ_how.second, n, delta);
    uint64_t acc = static_cast<uint64_t>(prev_end);
    for (int32_t i = 0; i < n; ++i) heads->OccOffset[i] = static_cast<int64_t>(acc += delta[i]);
    occ_bad = heads->OccOffset[0] <= prev_end || heads->OccOffset[n - 1] > ends_[bk];
    for (int32_t i = 1; i < n; ++i) occ_bad |= heads->OccOffset[i] <= heads->OccOffset[i - 1];
  }
  // Counts of one or two bytes cannot be negative.
  bool count_bad = false;
  if (count_code >= 2)
    for (int32_t i = 0; i < n; ++i) count_bad |= heads->PosCnt[i] < 0;
  if (occ_bad) Damaged(k, "the occurrence offsets leave the block's entries");
  if (count_bad) Damaged(k, "a negative occurrence count");
}

bool TListHeadsReader::FindEntry(int64_t doc_id, int32_t* pos_cnt, int64_t* occ_offset) {
  const int32_t k = FindBlock(doc_id, 0);
  if (k >= BlockCount()) return false;
  const int32_t saved_k = rest_k_, saved_n = rest_n_;
  const uint8_t saved_codes = rest_codes_, saved_constants = rest_constants_;
  const uint32_t saved_from = rest_from_;
  TEntryHeads heads;
  const int32_t n = DecodeBlock(k, &heads);
  rest_k_ = saved_k;
  rest_n_ = saved_n;
  rest_codes_ = saved_codes;
  rest_constants_ = saved_constants;
  rest_from_ = saved_from;
  const int32_t at =
      static_cast<int32_t>(std::lower_bound(heads.DocId, heads.DocId + n, doc_id) - heads.DocId);
  if (at >= n || heads.DocId[at] != doc_id) return false;
  *pos_cnt = heads.PosCnt[at];
  *occ_offset = heads.OccOffset[at];
  return true;
}

}  // namespace idx
