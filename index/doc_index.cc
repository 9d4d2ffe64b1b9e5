/*
 * Finds a document's record in the page file through a directory of page boundaries. Either
 * constructor fills Ids, Flags and Lens side by side, by scanning the whole file or from a saved
 * directory, and entry i of each describes the same boundary. A lookup brackets the id between two
 * boundaries, then walks the pages between their offsets through the cache until one holds it.
 * FindDoc keeps the hit as the current document, so asking again for the same id does no lookup.
 */
#include "index/doc_index.h"

#include <algorithm>
#include <cstdio>

#include "core/buff_file_stream.h"
#include "core/coding.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/stream.h"
#include "index/feat_index.h"
#include "index/page_dir_format.h"

namespace idx {
namespace {

using internal::ThrowDamaged;

}  // namespace

TDocIndex::TDocIndex(const std::string& index_file, bool load2memory) {
  Scan(index_file);
  source_ = std::make_unique<internal::PageSource>(index_file, load2memory);
  Lens.push_back(source_->Size());
}

TDocIndex::TDocIndex(const std::string& page_file, const std::string& index_file,
                     bool load2memory) {
  // The source is opened first because LoadSpg checks the directory against the index file's size
  // and header.
  source_ = std::make_unique<internal::PageSource>(index_file, load2memory);
  try {
    LoadSpg(page_file, source_->Size());
  } catch (const std::exception& e) {
    std::printf("%s\n\"%s\"\n", e.what(), page_file.c_str());
    std::fflush(stdout);
    throw;
  }
  Lens.push_back(source_->Size());
}

// Records the first id, then the last id of each page together with the offset where that page
// ends. Pages at 100 and 300 holding ids 1 to 50 and 51 to 90 in a file of 500 bytes give Ids 1,
// 50, 90, Flags 0, 1, 1 and Lens 100, 300, 500.
void TDocIndex::Scan(const std::string& index_file) {
  core::TBuffFileStream f(index_file, core::fmOpenRead | core::fmShareDenyWrite,
                          internal::ScanBufferSize(index_file));
  const int64_t size = f.Size();
  const TDocsHeader head = ReadDocsHeader(f, index_file);
  FCount = head.Count;
  FZoneCount = head.ZoneCount;
  FPLFs.assign(static_cast<size_t>(FZoneCount), TDocPLF{});
  TDocId last_key = 0;
  bool any = false;
  while (f.Position() < size) {
    const int64_t page_off = f.Position();
    int32_t count;
    std::string body;
    TDocPage page;
    try {
      ReadPageFrame(f, size - page_off, &count, &body);
      page = DecodeDocPageBody(body, count, FZoneCount);
    } catch (const core::CorruptionError& e) {
      ThrowDamaged(index_file, page_off, e.what());
    }
    // The start of this page closes the one before it, so the boundary is added even when this
    // page turns out to be empty.
    if (any) {
      Ids.push_back(last_key);
      Flags.push_back(1);
      Lens.push_back(page_off);
    }
    if (page.Records.empty()) continue;
    if (!any) {
      Ids.push_back(page.Records.front().Doc.DocId);
      Flags.push_back(0);
      Lens.push_back(page_off);
      any = true;
    }
    last_key = page.Records.back().Doc.DocId;
  }
  if (any && FCount > 0) {
    Ids.push_back(last_key);
    Flags.push_back(1);
    Lens.push_back(size);
  }
}

void TDocIndex::LoadSpg(const std::string& page_file, int64_t index_size) {
  TDocPageDirectory d = DecodeDocPageDirectory(internal::ReadWholeFile(page_file), page_file);
  internal::CheckDirectory(d.Offsets, index_size, page_file);
  // A directory that sound in itself may still not describe this file: its
  // counts must be the file's, and its keys ascend as the pages do (a key
  // out of order sends a lookup to the wrong page).
  core::TMemoryStream head(source_->ReadRange(0, std::min<int64_t>(kDocsHeaderSize, index_size)));
  const TDocsHeader h = ReadDocsHeader(head, source_->Path());
  internal::CheckDirectoryCounts(d.Count, d.ZoneCount, h.Count, h.ZoneCount, page_file);
  if (!std::is_sorted(d.Keys.begin(), d.Keys.end()))
    throw core::CorruptionError("Page directory \"" + page_file +
                                "\" does not match its index file (keys out of order)");
  FCount = d.Count;
  FZoneCount = d.ZoneCount;
  FPLFs.assign(static_cast<size_t>(FZoneCount), TDocPLF{});
  Ids = std::move(d.Keys);
  Flags = std::move(d.Flags);
  Lens = std::move(d.Offsets);
}

void TDocIndex::SaveToFile(const std::string& fn) const {
  core::WriteFileAtomic(fn, EncodeDocPageDirectory(StoredDirectory<TDocPageDirectory>(
                                FCount, FZoneCount, Ids, Flags, Lens)));
}

bool TDocIndex::FindBigSmallIndex(TDocId doc_id, int32_t& sm, int32_t& bg) const {
  if (Ids.empty()) {
    sm = bg = 0;
    return false;
  }
  return internal::FindBigSmall(Ids, 0, static_cast<int32_t>(Ids.size()) - 1, doc_id, sm, bg);
}

template <typename Visit>
bool TDocIndex::WalkPages(int32_t sm, int32_t bg, Visit visit) {
  auto build = [this](std::string body, int32_t count) {
    TDoc2 doc;
    return Page::Build(
        std::move(body), count,
        [this, count](const char*& p, const char* end, Page* pg) {
          TDocPage head;
          ReadDocPageHead(p, end, count, FZoneCount, &head);
          pg->first_ordinal = head.FirstOrdinal;
          return head.BaseOffset;
        },
        [this, &doc](const char*& p, const char* end, bool first, TDocId& id, int64_t& running,
                     bool) {
          // The record is decoded only to step over it and get its id; the null pointer means that
          // indexing a page leaves FPLFs alone.
          ReadDocPageRecord(p, end, first, FZoneCount, id, running, &doc, nullptr);
        });
  };
  return pages_.Walk(*source_, Lens[static_cast<size_t>(sm)], Lens[static_cast<size_t>(bg)], build,
                     visit);
}

bool TDocIndex::FindDocInfo(TDocId doc_id, TDoc2& di) {
  int32_t sm, bg;
  if (!FindBigSmallIndex(doc_id, sm, bg)) return false;
  internal::WidenRange(Flags, Lens, sm, bg);
  return WalkPages(sm, bg, [&](const Page& pg) {
    size_t i;
    if (!pg.ReadRecordOf(
            doc_id,
            [&](const char*& p, const char* end, bool first, TDocId& id, int64_t& running,
                bool last) {
              // Each record continues from the id and running offset of the one before, so the
              // earlier ones are decoded into a throwaway and only the last fills di and FPLFs.
              TDoc2 skipped;
              ReadDocPageRecord(p, end, first, FZoneCount, id, running, last ? &di : &skipped,
                                last ? FPLFs.data() : nullptr);
            },
            &i))
      return false;
    // The index counts through the whole file: position 3 in a page whose first ordinal is 50
    // gives 53.
    di.Index = static_cast<int32_t>(pg.first_ordinal + static_cast<int64_t>(i));
    return true;
  });
}

bool TDocIndex::FindDoc(TDocId doc_id) {
  if (doc_id == LastDI.DocId) return true;
  TDoc2 di;
  // The lookup fills a local, so a miss leaves LastDI as it was.
  if (!FindDocInfo(doc_id, di)) return false;
  LastDI = di;
  return true;
}

TDocId TDocIndex::GetMaxDocId() {
  // It takes two boundaries to enclose a page.
  if (Ids.size() < 2) return 0;
  const auto last = static_cast<int32_t>(Ids.size()) - 1;
  TDocId max_id = 0;
  // Returning false keeps the walk going to the end of the range, so the last page with keys
  // decides.
  WalkPages(last - 1, last, [&](const Page& pg) {
    if (!pg.keys.empty()) max_id = pg.keys.back();
    return false;
  });
  return max_id;
}

std::string TDocIndex::Describe() const {
  std::string out;
  for (size_t i = 0; i < Ids.size(); ++i)
    out += std::to_string(Ids[i]) + "/" + std::to_string(Flags[i]) + "@" + std::to_string(Lens[i]) +
           " ";
  return out;
}

// Each temporary index scans its finished data file and saves the directory beside it under the
// same name with the other extension, so both data files must be completely written before this is
// called.
void CreateIndexSpgFile(const std::string& dir_with_new_index, const std::string& prefix) {
  const std::string feats = dir_with_new_index + "/" + prefix + kIdxFeatsFileName;
  TFeatIndex(feats, false).SaveToFile(core::ChangeFileExt(feats, kSpgExtension));
  const std::string docs = dir_with_new_index + "/" + prefix + kIdxDocsFileName;
  TDocIndex(docs, false).SaveToFile(core::ChangeFileExt(docs, kSpgExtension));
}

}  // namespace idx
