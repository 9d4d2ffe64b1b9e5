// Reading one zone of a document of the process list: a plain file on disk
// or a member of a zip archive, with its companions (header, HTML text,
// entity lists) from the archives named like the document's archive.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <map>

#include "builder/first_index.h"
#include "builder/internal/read_pool.h"
#include "builder/proc_list_format.h"
#include "builder/settings.h"
#include "core/buff_file_stream.h"
#include "core/cp1251.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/zip_file.h"
#include "index/compress.h"

namespace builder {
namespace {

constexpr const char* kNoArchive = "--1";

std::string Ext(const std::string& name) {
  const size_t slash = name.find_last_of("/\\");
  const size_t dot = name.rfind('.');
  return dot == std::string::npos || (slash != std::string::npos && dot < slash) ? std::string()
                                                                                 : name.substr(dot);
}

// name with its first occurrence of what replaced by with; unchanged when
// absent.
std::string ReplaceFirst(const std::string& name, const std::string& what,
                         const std::string& with) {
  const size_t at = name.find(what);
  return at == std::string::npos ? name : name.substr(0, at) + with + name.substr(at + what.size());
}

int32_t FindMember(const TArchiveSlots& z, size_t i, const std::string& member) {
  int32_t at = 0;
  return z.zips[i]->Find(member, &at) ? at : -1;
}

// A member's text as a stored document text item, from the text and the
// member's deflate data. That data goes into the zlib block as it is:
// deflating every HTML page again at the fastest level took 7% of the
// builder's processor time on the road (zlib's share of its samples fell
// from 8.8% to 1.9%).
struct TStoredText {
  int32_t PlainSize = 0;
  std::string Stored;
};

TStoredText StoredForm(const std::string& text, std::string_view deflated) {
  return {static_cast<int32_t>(text.size()), idx::CompressIfShorterReusing(text, deflated)};
}

// What read gives; nothing (and the message and code -120) when the member
// cannot be unpacked.
template <typename TRead>
auto Unpacked(TRead read, const std::string& message, TDocFileListItem& item)
    -> std::optional<decltype(read())> {
  try {
    return read();
  } catch (const core::Exception&) {
    PrintLine(message);
    item.Error = kDocUnpackFailed;
    return std::nullopt;
  }
}

std::optional<std::string> Unpack(const core::TZipFile& zip, int32_t i, const std::string& message,
                                  TDocFileListItem& item) {
  return Unpacked([&] { return zip.GetUncompressed(i); }, message, item);
}

// The stored form of the member's text; that of an empty text when it
// cannot be unpacked.
TStoredText UnpackStored(const core::TZipFile& zip, int32_t i, const std::string& message,
                         TDocFileListItem& item) {
  std::string_view deflated;
  const std::optional<std::string> text =
      Unpacked([&] { return zip.GetUncompressed(i, &deflated); }, message, item);
  return text ? StoredForm(*text, deflated) : TStoredText();
}

// The stored form of the HTML member htm of the archive's HTML slot; that of
// an empty text (with the message of the member missing, or message when it
// cannot be unpacked) otherwise.
TStoredText StoredHtmMember(const TArchiveSlots& z, const std::string& htm,
                            const std::string& message, TDocFileListItem& item) {
  const int32_t t = FindMember(z, 3, htm);
  if (t < 0) {
    PrintLine("File HTM not found in Zip: " + htm);
    return {};
  }
  return UnpackStored(*z.zips[3], t, message, item);
}

// The name a document archive's stem ("dir/00001" of "dir/00001pre.zip")
// gives its companions.
std::string StemOf(const std::string& archive) {
  return archive.size() >= 7 ? archive.substr(0, archive.size() - 7) : archive;
}

// The HTML archive of a document archive's stem: the pipeline's copy of
// the texts it decoded or re-titled stands for the user's archive, which it
// leaves as it was.
std::string HtmlArchiveOf(const std::string& stem) {
  return IsFile(stem + "win.zip") ? stem + "win.zip" : stem + "htm.zip";
}

// An archive read whole and sorted (parsed record by record from the file,
// an archive of 2,000 members took 25,000 reads, a tenth of the first
// pass's thread); an empty one when there is no such file.
std::unique_ptr<core::TZipFile> LoadArchive(const std::string& name) {
  auto zip = std::make_unique<core::TZipFile>();
  if (IsFile(name)) {
    zip->LoadFromFile(name, true);
    zip->Sort();
  }
  return zip;
}

}  // namespace

// Reads the pre-index members of one archive ahead of the list, a block of
// consecutive members per worker, a few blocks in flight: documents of an
// archive are mostly listed in the order the pipeline stored them. A member
// asked for out of that order, or one a worker could not read, is read in
// line as before, so the reading ahead never changes what is recorded.
//
// While an archive is recorded, the archives of the one the list reads
// next are loaded on a worker, and once the current archive's last blocks
// are started, the next one's blocks as the window of documents in flight
// reaches them: at every change of archive the recording thread otherwise
// loaded three archives and waited for the first documents (archive loads
// were 9% of its first pass on the road, the documents read in line
// another 4%). An archive loaded ahead is taken only under the name the
// recording thread asks for, so a guess that proves wrong costs work,
// never a different index.
class TPreFetch {
 public:
  using TParsed = TFirstIndex::TPreParsed;
  // blocks_taken counts the next archive's blocks taken as read ahead.
  TPreFetch(const TFirstIndex::TLinePlanner& planner, int64_t* blocks_taken)
      : planner_(planner), blocks_taken_(blocks_taken) {}
  ~TPreFetch() {
    ResetCurrent();
    DropAhead();
  }
  // The ids the workers found are those of this table.
  bool Of(const core::THashTable& table) const { return planner_.View.Of(table); }

  // The parsed text of member at of zip (nothing when no worker made it)
  // and the next blocks started; with html, the members' HTML texts from
  // it too.
  std::unique_ptr<TParsed> Take(const core::TZipFile* zip, int32_t at, int64_t limit,
                                const core::TZipFile* html) {
    if (zip != zip_ || html != html_) {
      ResetCurrent();
      zip_ = zip;
      html_ = html;
      if (ahead_ && ahead_->blocks_started && ahead_->block_zip == zip &&
          ahead_->block_html == html && ahead_->block_limit == limit) {
        blocks_ = std::move(ahead_->blocks);
        ++*blocks_taken_;
        ahead_.reset();
      } else if (ahead_ && ahead_->taken) {
        DropAhead();
      }
    }
    const int32_t first = BlockStart(at);
    // A block started only now would keep this document waiting for its
    // neighbours: it is read in line, the workers go on ahead.
    const bool started = blocks_.find(first) != blocks_.end();
    for (auto it = blocks_.begin(); it != blocks_.end() && it->first < first;) {
      if (it->second.pending.valid() &&
          it->second.pending.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        ++it;
        continue;
      }
      it = blocks_.erase(it);
    }
    const int32_t window_end = first + kWindow;
    int32_t b = first;
    for (; b < window_end && b < zip->GetCount(); b = BlockEnd(b))
      if (blocks_.find(b) == blocks_.end()) StartBlock(&blocks_, zip, b, limit, html);
    if (b >= zip->GetCount())
      StartAheadBlocks(limit, html != nullptr, window_end - zip->GetCount());
    std::unique_ptr<TParsed> got;
    if (!started) return got;
    TBlock& block = blocks_.at(first);
    if (block.pending.valid()) block.done = block.pending.get();
    const size_t k = static_cast<size_t>(at - first);
    if (k < block.done.size()) got = std::move(block.done[k]);
    return got;
  }

  // A text recorded already: the next worker started frees it, as its
  // memory came from the workers (freed on the recording thread, the texts
  // were 3% of its samples).
  void Recycle(std::unique_ptr<TParsed> parsed) {
    if (parsed) used_.push_back(std::move(parsed));
  }

  // An archive the slots let go of, read by no worker any more: the next
  // worker started frees it (its members' records and names, freed on the
  // recording thread at every change of archive, were 4% of its samples
  // on the road). It stays with *zip when it cannot be kept for that.
  void Discard(std::unique_ptr<core::TZipFile>* zip) {
    if (*zip) dropped_.push_back(std::move(*zip));
  }

  // Waits for the workers and drops what they read of the current archive,
  // and the next archive's when its archives went to the slots already
  // (they are about to be replaced).
  void Reset() {
    ResetCurrent();
    if (ahead_ && ahead_->taken) DropAhead();
  }

  // Loads the document archive pre (its HTML archive chosen as the
  // recording thread chooses it, and with hdr its header archive) on a
  // worker, unless it is loaded or being loaded already.
  void Ahead(const std::string& pre, bool hdr) {
    if (ahead_ && ahead_->load->names[kPre] == pre) return;
    DropAhead();
    ahead_ = std::make_unique<TAhead>();
    TLoad& load = *ahead_->load;
    load.names[kPre] = pre;
    const std::string stem = StemOf(pre);
    if (hdr) load.names[kHdr] = stem + "hdr.zip";
    ahead_->loaded = pool_.Run([a = ahead_->load, stem] { Load(*a, stem); });
  }

  // Into *zip the archive loaded ahead for slot of the archive slots (0
  // the document archive, 2 the header archive, 3 the HTML archive) under
  // the name archive, as LoadSlot would have loaded it; false when there is
  // none (or it failed, so that LoadSlot meets the failure itself). A load
  // not begun yet is dropped: LoadSlot does it at once rather than wait for
  // a worker.
  bool TakeArchive(size_t slot, const std::string& archive, std::unique_ptr<core::TZipFile>* zip) {
    const size_t k = slot == 0 ? kPre : slot == 2 ? kHdr : slot == 3 ? kHtml : kLoads;
    if (!ahead_ || k == kLoads) return false;
    TLoad& load = *ahead_->load;
    int queued = TLoad::kQueued;
    if (load.state.compare_exchange_strong(queued, TLoad::kCancelled)) {
      DropAhead();
      return false;
    }
    ahead_->loaded.wait();
    if (!load.zips[k] || load.names[k] != archive) return false;
    *zip = std::move(load.zips[k]);
    ahead_->taken = true;
    return true;
  }

 private:
  enum : size_t { kPre, kHtml, kHdr, kLoads };

  struct TBlock {
    std::future<std::vector<std::unique_ptr<TParsed>>> pending;
    std::vector<std::unique_ptr<TParsed>> done;
  };

  // The next document archive's archives, shared with the worker that
  // loads them, which may still hold them after they are dropped (and so
  // holds no future of its own load).
  struct TLoad {
    enum : int { kQueued, kLoading, kDone, kCancelled };
    std::atomic<int> state{kQueued};
    // Document, HTML and header archive; no name: not asked for. Set
    // before the load but for the HTML archive's, which the load chooses.
    std::string names[kLoads];
    // What the load made, as LoadSlot would have made it (a missing
    // archive gives an empty one); null when it failed or once taken.
    std::unique_ptr<core::TZipFile> zips[kLoads];
  };

  // The next document archive: its archives and first blocks.
  struct TAhead {
    std::shared_ptr<TLoad> load = std::make_shared<TLoad>();
    std::future<void> loaded;
    bool taken = false;  // an archive went to the slots
    std::map<int32_t, TBlock> blocks;
    bool blocks_started = false;
    int32_t blocks_end = 0;  // the first member of the blocks not started
    // What the blocks read: the document and HTML archives, the size limit.
    const core::TZipFile* block_zip = nullptr;
    const core::TZipFile* block_html = nullptr;
    int64_t block_limit = 0;
  };

  static void Load(TLoad& a, const std::string& stem) {
    int queued = TLoad::kQueued;
    if (!a.state.compare_exchange_strong(queued, TLoad::kLoading)) return;
    a.names[kHtml] = HtmlArchiveOf(stem);
    for (size_t k = 0; k < kLoads; ++k) {
      if (a.names[k].empty()) continue;
      try {
        a.zips[k] = LoadArchive(a.names[k]);
      } catch (const std::exception&) {
        // LoadSlot loads it again and meets the failure in its turn.
      }
    }
    a.state.store(TLoad::kDone);
  }

  // The next archive's blocks up to its document docs, once it is loaded
  // (the current archive's last blocks are started already).
  void StartAheadBlocks(int64_t limit, bool with_html, int32_t docs) {
    if (docs <= 0 || !ahead_ || !ahead_->loaded.valid() ||
        ahead_->loaded.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
      return;
    TAhead& a = *ahead_;
    const TLoad& load = *a.load;
    if (!a.blocks_started) {
      if (!load.zips[kPre] || (with_html && !load.zips[kHtml])) return;
      a.blocks_started = true;
      a.block_zip = load.zips[kPre].get();
      a.block_html = with_html ? load.zips[kHtml].get() : nullptr;
      a.block_limit = limit;
    } else if (a.block_limit != limit || (a.block_html != nullptr) != with_html) {
      return;
    }
    for (; a.blocks_end < docs && a.blocks_end < a.block_zip->GetCount();
         a.blocks_end = BlockEnd(a.blocks_end))
      StartBlock(&a.blocks, a.block_zip, a.blocks_end, limit, a.block_html);
  }

  // Block b of zip into blocks, read on a worker; the texts recorded since
  // the last block go with it.
  void StartBlock(std::map<int32_t, TBlock>* blocks, const core::TZipFile* zip, int32_t b,
                  int64_t limit, const core::TZipFile* html) {
    auto used = std::make_shared<std::vector<std::unique_ptr<TParsed>>>(std::move(used_));
    used_.clear();
    auto dropped =
        std::make_shared<std::vector<std::unique_ptr<core::TZipFile>>>(std::move(dropped_));
    dropped_.clear();
    blocks->emplace(b, TBlock{pool_.Run([zip, b, limit, html, this, used, dropped] {
                                used->clear();
                                dropped->clear();
                                return ParseBlock(zip, b, BlockEnd(b), limit, &planner_, html);
                              }),
                              {}});
  }

  // Waits for the blocks of the next archive and drops it; a load still
  // running finishes on its own copy.
  void DropAhead() {
    if (!ahead_) return;
    int queued = TLoad::kQueued;
    ahead_->load->state.compare_exchange_strong(queued, TLoad::kCancelled);
    for (auto& [b, block] : ahead_->blocks)
      if (block.pending.valid()) block.pending.wait();
    ahead_.reset();
  }

  void ResetCurrent() {
    for (auto& [b, block] : blocks_)
      if (block.pending.valid()) block.pending.wait();
    blocks_.clear();
    zip_ = nullptr;
    html_ = nullptr;
  }

  static constexpr int32_t kBlock = 16;
  // Full blocks the window holds (kWindow below; with the ramp's short
  // blocks at the start of an archive, more blocks are in flight): with the recording thread's
  // look-ups done by the workers, a worker takes about nine times as long for a block as the
  // recording thread (270 against 30 us a document on the road). At load
  // 16-20 on 15 cores the recording thread waited on them 1.3-1.8 s with
  // eight blocks, 0.5-0.6 s with twelve and 0.2-0.5 s with sixteen, for
  // about 8 MB more at the peak each step.
  static constexpr int32_t kAhead = 16;
  // The documents in flight, counted from the block asked for across the
  // change of archive: kept in blocks, the window shrank to the ramp's
  // first 136 documents at every change of archive, and the next
  // archive's blocks past them were started only once its first document
  // came, four or five milliseconds before they were needed, for a read
  // of five to ten under load (three quarters of the recording thread's
  // waits for blocks on the road, 0.12 of 0.16 s).
  static constexpr int32_t kWindow = kAhead * kBlock;
  // The first blocks of an archive are short and grow by half at most: all
  // start at once when its first document comes, and each is ready by the
  // time the recording thread has used up the ones before it. Blocks of
  // kBlock from the first would keep it waiting for a worker to read
  // kBlock documents at every change of archive (a sixth of the pass on
  // the road, whose archives hold 200 documents).
  static constexpr int32_t kRampStarts[] = {0, 1, 2, 3, 5, 7, 10, 14, 20, 28, 40};
  static constexpr int32_t kRampEnd = kRampStarts[std::size(kRampStarts) - 1];

  // The first member of the block member at belongs to, and the end of
  // the block that starts at start.
  static int32_t BlockStart(int32_t at) {
    if (at >= kRampEnd) return kRampEnd + (at - kRampEnd) / kBlock * kBlock;
    return *(std::upper_bound(std::begin(kRampStarts), std::end(kRampStarts), at) - 1);
  }
  static int32_t BlockEnd(int32_t start) {
    if (start >= kRampEnd) return start + kBlock;
    return *std::upper_bound(std::begin(kRampStarts), std::end(kRampStarts), start);
  }

  static std::vector<std::unique_ptr<TParsed>> ParseBlock(const core::TZipFile* zip, int32_t b,
                                                          int32_t end, int64_t limit,
                                                          const TFirstIndex::TLinePlanner* planner,
                                                          const core::TZipFile* html) {
    std::vector<std::unique_ptr<TParsed>> out;
    for (int32_t i = b; i < end && i < zip->GetCount(); ++i) {
      out.emplace_back();
      const core::TLocalFile& entry = zip->Files[static_cast<size_t>(i)];
      if (core::AnsiLowerCaseN(Ext(entry.FileName)) != ".pre") continue;
      if (limit > 0 && entry.CommonFileHeader.UncompressedSize > limit) continue;
      try {
        auto parsed = std::make_unique<TParsed>();
        TFirstIndex::ParsePre(zip->GetUncompressed(i), 0, false, true, parsed.get(), planner);
        if (html != nullptr) ReadHtml(*html, entry.FileName, parsed.get());
        out.back() = std::move(parsed);
      } catch (const std::exception&) {
        // Read again in line, which reports the failure as it always did.
      }
    }
    return out;
  }

  // The stored form of the member's HTML text, as the recording thread
  // would store it (UnpackStored); a text missing or damaged is left to
  // that thread, which reports it.
  static void ReadHtml(const core::TZipFile& html, const std::string& member, TParsed* parsed) {
    int32_t at = 0;
    if (!html.Find(member.substr(0, member.size() - Ext(member).size()) + ".htm", &at)) return;
    try {
      std::string_view deflated;
      const std::string plain = html.GetUncompressed(at, &deflated);
      TStoredText text = StoredForm(plain, deflated);
      parsed->HtmStored = std::move(text.Stored);
      parsed->HtmPlainSize = text.PlainSize;
      parsed->HtmReady = true;
    } catch (const std::exception&) {
    }
  }

  // First, so that it goes last. One thread more than kAhead: the next
  // archive's load takes its turn in the same queue as the blocks (those
  // of the window past the ramp's short ones may wait for a thread).
  internal::TReadPool pool_{kAhead + 1};
  const TFirstIndex::TLinePlanner planner_;
  const core::TZipFile* zip_ = nullptr;
  const core::TZipFile* html_ = nullptr;
  std::map<int32_t, TBlock> blocks_;
  std::vector<std::unique_ptr<TParsed>> used_;
  std::vector<std::unique_ptr<core::TZipFile>> dropped_;
  std::unique_ptr<TAhead> ahead_;
  int64_t* const blocks_taken_;
};

namespace {

// Loads archive into slot i unless it is there already. A derived archive
// that does not exist empties the slot, so no other document's companion is
// ever found in it; it is looked for again when another archive is asked
// for, not for every document of the same one.
void LoadSlot(TArchiveSlots& z, size_t i, const std::string& archive) {
  if (z.names[i] == archive) return;
  // The archive let go of goes to the workers to free. They read only the
  // archives of slots 0 and 3, and those only until the reader resets them
  // for a change of either.
  std::unique_ptr<core::TZipFile> next;
  if (z.prefetch && z.prefetch->TakeArchive(i, archive, &next)) {
    z.prefetch->Discard(&z.zips[i]);
    z.zips[i] = std::move(next);
    z.names[i] = archive;
    ++z.archives_taken_ahead;
    return;
  }
  // A load that fails leaves the slot empty, holding no archive.
  next = std::make_unique<core::TZipFile>();
  if (z.prefetch) z.prefetch->Discard(&z.zips[i]);
  z.zips[i] = std::move(next);
  z.names[i] = kNoArchive;
  z.zips[i] = LoadArchive(archive);
  z.names[i] = archive;
}

}  // namespace

TArchiveSlots::TArchiveSlots(int file_feat_cnt) {
  for (int i = 0; i < file_feat_cnt + 4; ++i) {
    zips.push_back(std::make_unique<core::TZipFile>());
    names.push_back(kNoArchive);
  }
}

TArchiveSlots::~TArchiveSlots() { prefetch.reset(); }

std::string TFirstIndex::SetFilePrefixPostfix2(const std::string& fn, const std::string& pref,
                                               const std::string& post) {
  const size_t slash = fn.find_last_of("/\\");
  // Nothing to add to a name in a folder: the name as it is (taken apart
  // and put together, twice a document).
  if (pref.empty() && post.empty() && slash != std::string::npos) return fn;
  std::string dir = slash == std::string::npos ? std::string() : fn.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? fn : fn.substr(slash + 1);
  std::string seps;
  while (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) {
    seps.insert(seps.begin(), dir.back());
    dir.pop_back();
  }
  if (seps.empty()) seps = "/";
  const std::string ext = Ext(name);
  return dir + seps + pref + name.substr(0, name.size() - ext.size()) + post + ext;
}

std::string TFirstIndex::SetFilePrefixPostfix(const std::string& fn) const {
  std::string name = fn;
  if (!ZipFileNamePrefix.empty() || !ZipFileNamePostfix.empty()) {
    const size_t slash = fn.find_last_of("/\\");
    if (slash != std::string::npos) {
      std::string dir = fn.substr(0, slash);
      while (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
      if (Ext(dir) == ".zip" && IsFile(dir)) {
        const size_t dslash = dir.find_last_of("/\\");
        const std::string zip_dir =
            dslash == std::string::npos ? std::string() : dir.substr(0, dslash);
        const std::string zip_name = dslash == std::string::npos ? dir : dir.substr(dslash + 1);
        name = zip_dir + "/" + ZipFileNamePrefix + zip_name.substr(0, zip_name.size() - 4) +
               ZipFileNamePostfix + zip_name.substr(zip_name.size() - 4) + fn.substr(dir.size());
      }
    }
  }
  return SetFilePrefixPostfix2(name, RealFileNamePrefix, RealFileNamePostfix);
}

bool TFirstIndex::FileExistsInZip(const std::string& file_name, std::string* zip_fn,
                                  std::string* file_in_zip) {
  bool found = false;
  size_t i = file_name.size();
  while (i > 0) {
    --i;
    if (file_name[i] != '/' && file_name[i] != '\\') continue;
    size_t run = i;  // first separator of the run
    while (run > 0 && (file_name[run - 1] == '/' || file_name[run - 1] == '\\')) --run;
    const std::string part = file_name.substr(0, run);
    if (core::AnsiLowerCaseN(Ext(part)) == ".zip" && IsFile(part)) {
      *zip_fn = part;
      *file_in_zip = file_name.substr(run + 1);
      found = true;
    }
    i = run;
  }
  return found;
}

int64_t TFirstIndex::GetFileSize(const std::string& fn) {
  struct stat st;
  return stat(fn.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

void TFirstIndex::AddLoadDate(int64_t doc_id, int32_t zone_ind) {
  if (!FSaveDocDateLoad) return;
  AddNameFeatPos(core::FormatDateTime("yyyy-mm-dd hh:nn:ss", LoadSessionDate), kFtIndexLoadDate, 1,
                 doc_id, 1, zone_ind, 1, 99);
}

void TFirstIndex::ProcOneFileFromList(TDocFileListItem& item, const std::string& plm_file_name,
                                      const std::string& ald_file_name, TArchiveSlots& z,
                                      int32_t zone_ind) {
  std::string zip_fn;
  std::string member;
  // A path inside the archive the last path was split at: while that
  // archive is a file, the path is no file itself and splits at it again
  // (no archive nearer the start can be a file then, none past it can
  // exist), so one stat call answers what the two below ask.
  const std::string& known = z.split_archive;
  if (!known.empty() && plm_file_name.size() > known.size() + 1 &&
      plm_file_name.compare(0, known.size(), known) == 0 &&
      (plm_file_name[known.size()] == '/' || plm_file_name[known.size()] == '\\') &&
      IsFile(known)) {
    zip_fn = known;
    member = plm_file_name.substr(known.size() + 1);
  } else if (IsFile(plm_file_name)) {
    const int64_t size = GetFileSize(plm_file_name);
    const size_t slash = plm_file_name.find_last_of("/\\");
    const std::string folder =
        slash == std::string::npos ? std::string() : plm_file_name.substr(0, slash);
    const std::string name =
        slash == std::string::npos ? plm_file_name : plm_file_name.substr(slash + 1);
    const std::string stem = name.substr(0, name.size() - Ext(name).size());
    if (Ext(plm_file_name) == ".plm" && size < int64_t{10} * MaxHtmSize) {
      SetLastDocNamePath(stem, folder);
      // The word offsets are stored with the document, as for pre-index
      // members.
      std::string shifts;
      ProcPlmFile(item.DocId, plm_file_name, zone_ind, &shifts);
      if (!shifts.empty()) SetLastDocTextByZone(shifts, zone_ind, 3, 0);
      const std::string cif = core::ChangeFileExt(plm_file_name, ".cif");
      if (!ald_file_name.empty() && IsFile(ald_file_name))
        ProcCifFile(item.DocId, ald_file_name, nullptr, zone_ind);
      else if (IsFile(cif))
        ProcCifFile(item.DocId, cif, nullptr, zone_ind);
      else if (CreateTermIndex)
        ProcCifFileFromPlm(item.DocId, plm_file_name, zone_ind);
    } else if (size < MaxHtmSize) {
      SetLastDocNamePath(stem, folder);
      ProcHtmFile(item.DocId, plm_file_name, zone_ind);
    } else {
      item.Error = kDocTooBig;
      return;
    }
    // A plain file has no header: the document gets the block of absent
    // values, so the blocks of all documents keep the layout the value
    // indexes are read with.
    if (zone_ind == 0 && (FFeatTypeConf->HdrFeatCnt() > 0 || FHdrDataField.Count() > 0))
      DopDocIndexData->WriteString(AbsentValuesBlock(item.DocId));
    return;
  } else if (FileExistsInZip(plm_file_name, &zip_fn, &member)) {
    z.split_archive = zip_fn;
  } else {
    item.Error = kDocFileNotFound;
    return;
  }
  try {
    ReadArchiveMember(item, plm_file_name, zip_fn, member, z, zone_ind);
  } catch (const std::exception&) {
    PrintLine("File process Error: " + zip_fn + "/" + plm_file_name +
              "(DocId: " + std::to_string(item.DocId) + ")");
    throw;
  }
}

void TFirstIndex::ReadArchiveMember(TDocFileListItem& item, const std::string& plm_file_name,
                                    const std::string& zip_fn, const std::string& member,
                                    TArchiveSlots& z, int32_t zone_ind) {
  const std::string stem = StemOf(zip_fn);
  // The HTML archive is chosen once a document archive, as the archives
  // stay loaded while its documents come.
  if (z.html_for != zip_fn) {
    z.html_name = HtmlArchiveOf(stem);
    z.html_for = zip_fn;
  }
  // The workers read the archives that are about to go.
  if (z.prefetch && (z.names[0] != zip_fn || z.names[3] != z.html_name)) z.prefetch->Reset();
  LoadSlot(z, 0, zip_fn);
  const std::string ext = core::AnsiLowerCaseN(Ext(member));
  if (ext == ".plm") LoadSlot(z, 1, ReplaceFirst(zip_fn, "plm.zip", "cif.zip"));
  LoadSlot(z, 3, z.html_name);
  if (FFeatTypeConf->HdrFeatCnt() > 0) LoadSlot(z, 2, stem + "hdr.zip");

  const int32_t at = FindMember(z, 0, member);
  if (at < 0) {
    item.Error = kDocNotFoundInZip;
    return;
  }
  const std::string member_stem = member.substr(0, member.size() - Ext(member).size());
  if (FManualThesItems->HasSettings()) {
    FManualThesItems->Clear();
    const int32_t h = FindMember(z, 2, member_stem + ".hdr");
    if (h >= 0) {
      try {
        FManualThesItems->LoadHdr(std::string_view(z.zips[2]->GetUncompressed(h)));
      } catch (const std::exception&) {
        // A header that cannot be read gives no manual items.
      }
    }
  }
  const core::TLocalFile& entry = z.zips[0]->Files[static_cast<size_t>(at)];
  const int64_t declared = entry.CommonFileHeader.UncompressedSize;
  // A member is refused on its declared size, before anything is inflated.
  const int64_t limit = ext == ".plm" ? int64_t{10} * MaxHtmSize : int64_t{MaxHtmSize};
  if (MaxHtmSize > 0 && declared > limit) {
    item.Error = kDocTooBig;
    return;
  }
  const size_t slash = plm_file_name.find_last_of("/\\");
  const std::string folder =
      slash == std::string::npos ? std::string() : plm_file_name.substr(0, slash);
  if (ext == ".pre") {
    SetLastDocNamePath(member_stem, folder);
    AddLoadDate(item.DocId, zone_ind);
    // The word offsets are stored with the document, as Zud documents
    // store theirs: the server highlights, cuts snippets and answers
    // get_doc_shift from them, and the first stage's shift file is not
    // kept in the index.
    std::string shifts;
    if (!z.prefetch || !z.prefetch->Of(*FTabFeat)) {
      z.prefetch.reset();
      z.prefetch = std::make_unique<TPreFetch>(Planner(), &z.blocks_taken_ahead);
      z.ahead_for.clear();
    }
    std::unique_ptr<TPreParsed> parsed =
        z.prefetch->Take(z.zips[0].get(), at, MaxHtmSize > 0 ? limit : 0,
                         SaveDocTextToDat ? z.zips[3].get() : nullptr);
    if (z.archive_after && z.ahead_for != zip_fn) {
      z.ahead_for = zip_fn;
      const std::string next = z.archive_after(zip_fn);
      if (!next.empty() && next != zip_fn) z.prefetch->Ahead(next, FFeatTypeConf->HdrFeatCnt() > 0);
    }
    if (parsed) {
      ApplyPre(item.DocId, *parsed, *FManualThesItems, zone_ind, &shifts);
      if (!shifts.empty())
        SetLastDocStoredByZone(static_cast<int32_t>(shifts.size()), parsed->StoredShifts, zone_ind,
                               3, 0);
    } else {
      const std::string text =
          Unpack(*z.zips[0], at, "File Uncompress Error: " + plm_file_name, item)
              .value_or(std::string());
      ProcPreFileStr(item.DocId, text, *FManualThesItems, zone_ind, 0, &shifts);
      if (!shifts.empty()) SetLastDocTextByZone(shifts, zone_ind, 3, 0);
    }
    if (FFeatTypeConf->HdrFeatCnt() > 0 || FHdrDataField.Count() > 0)
      ReadHeaderMember(item, plm_file_name, member_stem, z, zone_ind);
    if (SaveDocTextToDat && parsed && parsed->HtmReady) {
      SetLastDocStoredByZone(parsed->HtmPlainSize, parsed->HtmStored, zone_ind, 1, 0);
    } else if (SaveDocTextToDat) {
      const std::string htm = member_stem + ".htm";
      const TStoredText text_htm =
          StoredHtmMember(z, htm, "File Uncompress Error(htm file): " + htm, item);
      SetLastDocStoredByZone(text_htm.PlainSize, text_htm.Stored, zone_ind, 1, 0);
    }
    z.prefetch->Recycle(std::move(parsed));
    return;
  }
  AddLoadDate(item.DocId, zone_ind);
  if (declared == 0) {
    item.Error = ext == ".plm" ? kDocEmptyPlm : kDocEmptyInput;
    return;
  }
  SetLastDocNamePath(member_stem, folder);
  const std::string text = Unpack(*z.zips[0], at, "File Uncompress Error: " + plm_file_name, item)
                               .value_or(std::string());
  if (ext == ".plm") {
    std::string shifts;
    ProcPlmFileStr(item.DocId, text, zone_ind, 0, &shifts);
    if (!shifts.empty()) SetLastDocTextByZone(shifts, zone_ind, 3, 0);
    if (CreateTermIndex) ReadCifMember(item, plm_file_name, member_stem, text, z, zone_ind);
    ReadHeaderMember(item, plm_file_name, member_stem, z, zone_ind);
    ReadNdxMembers(item, plm_file_name, member_stem, zip_fn, z, zone_ind);
  } else {
    core::TStringList lines;
    lines.SetText(text);
    ProcHtmFile(item.DocId, lines, zone_ind);
  }
  if (SaveDocTextToDat) {
    const std::string htm = Ext(member) == ".plm" ? member_stem + ".htm" : member;
    const TStoredText text_htm =
        StoredHtmMember(z, htm, "File Uncompress Error(" + htm + " - htm file)", item);
    SetLastDocStoredByZone(text_htm.PlainSize, text_htm.Stored, zone_ind, 1, 0);
  }
}

void TFirstIndex::ReadCifMember(TDocFileListItem& item, const std::string& plm_file_name,
                                const std::string& member_stem, const std::string& plm_text,
                                TArchiveSlots& z, int32_t zone_ind) {
  const int32_t c = FindMember(z, 1, member_stem + ".cif");
  if (c < 0) {
    PrintLine("File CIF not found in Zip: " + member_stem + ".cif");
    core::TStringList plm;
    plm.SetText(plm_text);
    ProcCifFileFromPlm(item.DocId, plm, zone_ind, nullptr);
    return;
  }
  const std::string cif_name = core::ChangeFileExt(plm_file_name, ".cif");
  const std::string text =
      Unpack(*z.zips[1], c, "File Uncompress Error(cif file): " + cif_name, item)
          .value_or(std::string());
  core::TStringList lines;
  lines.SetText(text);
  try {
    ProcCifFile(item.DocId, lines, FManualThesItems.get(), zone_ind);
  } catch (const std::exception&) {
    PrintLine("Proc cif-file error: " + cif_name);
    throw;
  }
}

void TFirstIndex::ReadNdxMembers(TDocFileListItem& item, const std::string& plm_file_name,
                                 const std::string& member_stem, const std::string& zip_fn,
                                 TArchiveSlots& z, int32_t zone_ind) {
  for (int32_t k = 0; k < FFeatTypeConf->FileFeatCnt(); ++k) {
    const std::string& hdr_name = FFeatTypeConf->GetFileFeat(k).HdrName;
    const size_t slot = static_cast<size_t>(4 + k);
    LoadSlot(z, slot, ReplaceFirst(zip_fn, "plm.zip", hdr_name + ".zip"));
    const std::string name = member_stem + "." + hdr_name;
    const int32_t at = FindMember(z, slot, name);
    if (at < 0) {
      PrintLine("File NDX not found in Zip: " + name);
      continue;
    }
    const std::string text = Unpack(*z.zips[slot], at,
                                    "File Uncompress Error(" + hdr_name + " file): " +
                                        core::ChangeFileExt(plm_file_name, "." + hdr_name),
                                    item)
                                 .value_or(std::string());
    core::TStringList lines;
    lines.SetText(text);
    ProcNdxFile(item.DocId, lines, k, zone_ind);
  }
}

std::string TFirstIndex::AbsentValuesBlock(int64_t doc_id) {
  std::string dop, fields;
  ProcHdrFile(doc_id, core::TStringList(), 0, &dop, &fields);
  return dop;
}

void TFirstIndex::ReadHeaderMember(TDocFileListItem& item, const std::string& plm_file_name,
                                   const std::string& member_stem, TArchiveSlots& z,
                                   int32_t zone_ind) {
  const int32_t h = FindMember(z, 2, member_stem + ".hdr");
  if (h < 0) {
    // Without a header the document still gets its block of additional
    // values (the load date and the absent values), so the blocks of all
    // documents keep the layout the value indexes are read with.
    if (zone_ind == 0) DopDocIndexData->WriteString(AbsentValuesBlock(item.DocId));
    return;
  }
  const std::string text =
      Unpack(*z.zips[2], h,
             "File Uncompress Error(hdr file): " + core::ChangeFileExt(plm_file_name, ".hdr"), item)
          .value_or(std::string());
  core::TStringList lines;
  lines.SetText(text);
  std::string dop, fields;
  ProcHdrFile(item.DocId, lines, zone_ind, &dop, &fields);
  if (zone_ind == 0) {
    DopDocIndexData->WriteString(dop);
    SetLastDocTextByZone(fields, 0, 2, 0);
  }
}

}  // namespace builder
