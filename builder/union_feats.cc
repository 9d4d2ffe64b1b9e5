// The feature step of the union: every feature of the inputs once, in
// (type, id) order, with the postings of the documents the document step
// wrote, taken from the folder that provided each document (or from an
// append folder); then the merged name-sorted feature list.
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <span>

#include "builder/internal/new_file_stream.h"
#include "builder/internal/union_raw.h"
#include "builder/settings.h"
#include "builder/union_idx.h"
#include "core/buff_file_stream.h"
#include "core/coding.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "index/feat_name_format.h"
#include "index/feat_name_writer.h"
#include "index/feat_reader.h"
#include "index/feat_srt_name_reader.h"
#include "index/index_dir.h"
#include "index/pack_int.h"
#include "index/page_format.h"
#include "index/posting_heads.h"
#include "index/stream_reader.h"

namespace builder {
namespace {

constexpr int32_t kFeatReaderBuffer = 8306688;
constexpr uint32_t kPostingCache = 4 << 20;
constexpr uint32_t kWriteCache = 8 << 20;
// Bytes of a part looked at once for entries to copy whole.
constexpr int64_t kRunBytes = 64 << 10;
constexpr int64_t kNamePageSize = 16000;

std::string Now() { return "<" + core::FormatDateTime("hh:nn:ss.zzz", core::Now()) + "> "; }

// The defaulted comparison goes by member order, so Type decides before Id: 2/900 sorts before
// 3/1. Swapping the members would change the merge order. The default -1/-1 is the starting "last
// key" of the merge in WriteFeats, which skips features at or below it.
struct TKey {
  int32_t Type = -1;
  int32_t Id = -1;
  auto operator<=>(const TKey&) const = default;
};

}  // namespace

int32_t TUnionIdx::UnionFeats() {
  LogTime("Union feats, feat-poss");
  const int32_t count = WriteFeats();
  PrintLine(Now() + FormatThousands(count) + " feats total");
  return count;
}

// Merges the feature files by smallest key. Each round takes the lowest (type, id), puts one entry
// in the current page and has zone_list merge the posting lists zone by zone. The count in the
// header can be filled in only after the last round, and it is also the return value.
int32_t TUnionIdx::WriteFeats() {
  const size_t n = FFolders.size();
  const auto zones = static_cast<int32_t>(NewZones.size());

  // One input folder, kept open for the whole merge. Cache is lent to the posting reader of the
  // list being read, so at most one such reader per folder may exist at a time. zone_list keeps to
  // this because a folder gives it at most one part.
  struct TIn {
    std::unique_ptr<idx::TFeatReader> Feats;
    std::unique_ptr<core::TBuffFileStream> Postings;
    int64_t PostingsSize = 0;
    std::vector<char> Cache;
  };
  const uint32_t posting_cache = internal::UnionReadCache(kPostingCache);
  std::vector<TIn> in(n);
  for (size_t i = 0; i < n; ++i) {
    TIn& f = in[i];
    f.Feats = std::make_unique<idx::TFeatReader>(
        core::JoinPath(FFolders[i], idx::FeatIdSrtFile1Name), 0, kFeatReaderBuffer);
    // The last element of OldZones[i] is the folder's own zone count. The elements before it map a
    // result zone to the folder's zone, with -1 where it has none. A mismatch would make the PLF
    // lookups use wrong zone numbers.
    if (f.Feats->ZoneCount() != OldZones[i].back())
      throw core::CorruptionError("Union: \"" +
                                  core::JoinPath(FFolders[i], idx::FeatIdSrtFile1Name) + "\" has " +
                                  std::to_string(f.Feats->ZoneCount()) +
                                  " zones, its description " + std::to_string(OldZones[i].back()));
    f.Postings =
        std::make_unique<core::TBuffFileStream>(core::JoinPath(FFolders[i], idx::DocFeatFile2Name),
                                                core::fmOpenRead | core::fmShareDenyWrite, 1 << 20);
    f.PostingsSize = f.Postings->Size();
    f.Cache.resize(posting_cache);
  }

  // Both files are declared before the buffered streams that point at them, so if an exception
  // unwinds, the streams are destroyed while their files still exist.
  internal::TNewFileStream feats_file(
      core::JoinPath(FResFolder, idx::StagedName(idx::FeatIdSrtFile1Name)));
  internal::TNewFileStream post_file(
      core::JoinPath(FResFolder, idx::StagedName(idx::DocFeatFile2Name)));
  auto feats = std::make_unique<core::TBuffFileStream>(&feats_file, 4 << 20, false);
  auto post = std::make_unique<core::TBuffFileStream>(&post_file, 2 << 20, false);
  {
    std::string head;
    // Eight zero bytes hold the place of the feature count, which is written over them at the end;
    // the four bytes of the zone count follow.
    core::PutFixed64(&head, 0);
    core::PutFixed32(&head, static_cast<uint32_t>(zones));
    feats->WriteString(head);
  }
  // One buffer serves the writer of every list in turn, which works because zone_list closes its
  // writer before it returns.
  std::vector<char> write_cache(kWriteCache);
  // Staged like the files it is taken from, and promoted with them by the
  // swap, so that a server that opens the new index finds it at once.
  idx::TPostingHeadsWriter heads_file(
      core::JoinPath(FResFolder, idx::StagedName(idx::PostingHeadsFileName)));
  std::vector<idx::TPostingHeadsWriter::THead> heads;
  // When this is off, each entry is decoded and encoded again, and copy_run is not called.
  const bool raw_copy = internal::UnionRawCopy();

  // Valid only while reader i is not at its end, so callers test Eof first.
  auto key_of = [&](size_t i) {
    const idx::TFeatInfo& c = in[i].Feats->Current();
    return TKey{c.FeatType, c.FeatId};
  };
  // The field mask of a feature type: 1 is the rank, 2 the occurrence count, 4 the sentence, 8 the
  // length. A type outside the table has mask 0, meaning none of these fields.
  auto conf_of = [](const std::vector<int32_t>& conf, int32_t t) {
    return t >= 0 && static_cast<size_t>(t) < conf.size() ? conf[static_cast<size_t>(t)] : 0;
  };
  // NewDocs is ascending: the folder that provided a document, -1 if none.
  // Asked once per posting: a direct table when the ids are dense enough.
  std::vector<int32_t> provider_of;
  const idx::TDocId first_doc = NewDocs.empty() ? 0 : NewDocs.front().first;
  if (!NewDocs.empty()) {
    const uint64_t span =
        static_cast<uint64_t>(NewDocs.back().first) - static_cast<uint64_t>(first_doc);
    // With 100 documents over ids 1000 to 2000 the span is 1000, below 4 * 100 + 1024 = 1424, so a
    // table of 1001 entries is made. Ten documents over a span of 5000 exceed 1064 and are left to
    // the binary search.
    if (span < 4 * static_cast<uint64_t>(NewDocs.size()) + 1024) {
      provider_of.assign(static_cast<size_t>(span) + 1, -1);
      // Backwards, so a repeated id answers as the search below does.
      for (size_t k = NewDocs.size(); k-- > 0;)
        provider_of[static_cast<size_t>(NewDocs[k].first - first_doc)] = NewDocs[k].second;
    }
  }
  auto provider = [&](idx::TDocId id) {
    if (!provider_of.empty())
      return id < first_doc || static_cast<uint64_t>(id - first_doc) >= provider_of.size()
                 ? -1
                 : provider_of[static_cast<size_t>(id - first_doc)];
    // Also the path for an empty NewDocs: the search then ends at end() and the answer is -1.
    auto it = std::lower_bound(
        NewDocs.begin(), NewDocs.end(), id,
        [](const std::pair<idx::TDocId, int32_t>& a, idx::TDocId k) { return a.first < k; });
    return it != NewDocs.end() && it->first == id ? it->second : -1;
  };

  // The posting list of the current feature in result zone z, from the
  // folders standing on it.
  struct TPart {
    // Folder indexes FFolders and in, and Conf is the folder's mask for this type. Read counts the
    // entries consumed so far, including the one whose head is in Cur. R becomes null once the
    // list is used up, which is how the merge knows to leave the part out.
    size_t Folder = 0;
    int32_t Conf = 0;
    int32_t Count = 0;
    int32_t Read = 0;
    idx::TDocFeatInfo2 Cur;
    std::unique_ptr<idx::TStreamReader> R;
  };
  // Merges the lists of the folders in on by document id, appends the result to post and fills out
  // with its position, length and count. The feature readers must still stand on the feature,
  // since PLF and Current are read from them.
  auto zone_list = [&](const std::vector<size_t>& on, int32_t z, int32_t type, idx::TFeatPLF* out) {
    std::vector<TPart> parts;
    for (size_t i : on) {
      const int32_t oz = OldZones[i][static_cast<size_t>(z)];
      if (oz == -1) continue;
      const idx::TFeatPLF& p = in[i].Feats->PLF(oz);
      if (p.DocCount <= 0) continue;
      // The length is compared with the bytes left after the start, because adding the two could
      // overflow. In a file of 100 bytes, a list at 90 with length 20 fails, as only 10 bytes
      // remain.
      if (p.DocFirstPos < 0 || p.Len < 0 || p.DocFirstPos > in[i].PostingsSize ||
          p.Len > in[i].PostingsSize - p.DocFirstPos)
        throw core::CorruptionError("Union: postings of feature " + std::to_string(type) + "/" +
                                    std::to_string(in[i].Feats->Current().FeatId) +
                                    " lie outside \"" +
                                    core::JoinPath(FFolders[i], idx::DocFeatFile2Name) + "\"");
      TPart t;
      t.Folder = i;
      t.Conf = conf_of(OldReadFeatTypeConf[i], type);
      t.Count = p.DocCount;
      t.R = std::make_unique<idx::TStreamReader>(idx::TDataAction::daRead, in[i].Postings.get(),
                                                 p.DocFirstPos, p.Len, 2, VR[i], posting_cache,
                                                 in[i].Cache.data());
      parts.push_back(std::move(t));
    }
    auto next = [](TPart& t) {
      // The occurrences of the current entry lie between its head and the next one, so they must
      // be passed first. Code that has already read them sets PosCnt to 0, otherwise they would be
      // skipped twice.
      if (t.Read > 0) t.R->SkipDocPosSentLen(t.Cur.PosCnt, (t.Conf & 4) != 0, (t.Conf & 8) != 0);
      if (t.Read >= t.Count) {
        t.R.reset();
        return;
      }
      t.Cur = t.R->ReadDocFeatInfo2((t.Conf & 1) != 0, (t.Conf & 2) != 0);
      ++t.Read;
    };
    for (TPart& t : parts) next(t);
    const int32_t nc = conf_of(NewReadFeatTypeConf, type);
    // The highest document id written to this list so far. Entries at or below it are dropped from
    // the parts, which keeps the result strictly ascending.
    idx::TDocId last = std::numeric_limits<idx::TDocId>::min();
    int32_t taken = 0;
    int64_t at = 0;  // bytes of the list written
    out->DocFirstPos = post->Position();
    idx::TStreamReader w(idx::TDataAction::daWrite, post.get(), out->DocFirstPos, 0, 2, 0,
                         kWriteCache, write_cache.data());
    // The entries' heads as the result's read mask decodes them, for the
    // side file of long lists.
    heads.clear();
    // After an entry of part t with document id written as it stands, the
    // entries that follow it in t while no other part comes first: their
    // bytes, document id deltas included, are the result's when their
    // coding is (the caller checked the fields agree).
    auto copy_run = [&](TPart& t, idx::TDocId id) {
      // A negative id would overflow the subtraction from the maximum id below.
      if (id < 0) return;
      // The run must stop before the lowest current id of the other parts. With t at 10 followed
      // by 12, 15 and 20, and another part at 15, only 12 is copied. A part still standing on id
      // itself makes the run empty.
      idx::TDocId limit = std::numeric_limits<idx::TDocId>::max();
      for (TPart& o : parts)
        if (&o != &t && o.R) limit = std::min(limit, o.Cur.DocId);
      const auto folder = static_cast<int32_t>(t.Folder);
      const std::vector<idx::TDocId>& own_del = FDelDoc[t.Folder];
      const bool with_rank = (nc & 1) != 0, with_sent = (nc & 4) != 0, with_len = (nc & 8) != 0;
      const idx::TDocId first = id;
      for (int32_t left = t.Count - t.Read; left > 0;) {
        // Peek does not move the reader. An entry cut off at the end of the window stops the inner
        // loop; if whole entries came before it, the next round looks again from its first byte.
        const std::span<const char> bytes = t.R->Peek(kRunBytes);
        const char* const begin = bytes.data();
        const char* const end = begin + bytes.size();
        const char* p = begin;
        int32_t n = 0;
        while (n < left) {
          uint64_t delta, count;
          // The bound is the room left above id, so that the sum below stays within the id type.
          const char* q = internal::ShortestValue(
              p, end, static_cast<uint64_t>(std::numeric_limits<idx::TDocId>::max() - id), &delta);
          if (q == nullptr || delta == 0) break;
          const idx::TDocId next_id = id + static_cast<idx::TDocId>(delta);
          // An entry that may have to be dropped ends the run, because the delta after it would
          // change: of 10, 12, 15 without 12, the last delta must be 5, not 3. The main loop then
          // decides about the entry and encodes what follows afresh.
          if (next_id >= limit || provider(next_id) != folder ||
              std::binary_search(own_del.begin(), own_del.end(), next_id) ||
              std::binary_search(FDelDocs.begin(), FDelDocs.end(), next_id))
            break;
          if ((q = internal::ShortestValue(q, end, INT32_MAX, &count)) == nullptr) break;
          // 99 stands for the rank when the type stores none, as in the main loop.
          uint8_t rank = 99;
          if (with_rank) {
            if (q >= end) break;
            rank = static_cast<uint8_t>(*q++);
          }
          const int64_t occ = internal::PostingOccBytes(
              {q, static_cast<size_t>(end - q)}, static_cast<int64_t>(count), with_sent, with_len);
          if (occ < 0) break;
          idx::TPostingHeadsWriter::THead& e = heads.emplace_back();
          e.DocId = next_id;
          e.PosCnt = static_cast<int32_t>(count);
          e.Rank = rank;
          // begin lies at offset at of the list, and q is now past the head. With at = 100, a
          // 3-byte head at begin and 6 bytes of occurrences, the offsets are 103 and 109.
          e.OccOffset = at + (q - begin);
          e.EndOffset = e.OccOffset + occ;
          // p, id and n move only after the whole entry has been checked, so an entry that breaks
          // off the run leaves nothing behind in heads or in the copied range.
          p = q + occ;
          id = next_id;
          ++n;
        }
        if (n == 0) break;
        // The bytes are written before Consume, while the peeked span still describes the reader's
        // current position.
        at += w.WriteBuff(begin, static_cast<int32_t>(p - begin));
        t.R->Consume(p - begin);
        left -= n;
        // Keeps Read in step with the entries passed here, as next compares it with Count to find
        // the end of the list.
        t.Read += n;
        taken += n;
      }
      if (id == first) return;
      last = id;
      // The copied entries were never decoded or encoded, so reader and writer are both told the
      // last id. The next delta on either side counts from it. t.Cur is left stale, but its PosCnt
      // is 0 and the caller moves on with next.
      t.R->JumpToEntry(t.R->ReadOffset(), id);
      w.SetPrevDocId(id);
    };
    for (;;) {
      TPart* best = nullptr;
      for (TPart& t : parts) {
        // Passes over entries already covered by what was written, and documents deleted in this
        // part's own folder.
        while (t.R &&
               (t.Cur.DocId <= last || std::binary_search(FDelDoc[t.Folder].begin(),
                                                          FDelDoc[t.Folder].end(), t.Cur.DocId)))
          next(t);
        // On equal ids the later folder is tried first. If its entry is taken, last makes the
        // others drop theirs; if it is refused, only that part moves on, and an earlier folder
        // gets its turn. With document 7 in folders 0 and 1 and provided by 0, folder 1 is refused
        // (unless it is an append folder) and folder 0 supplies the entry.
        if (t.R && (best == nullptr || t.Cur.DocId <= best->Cur.DocId)) best = &t;
      }
      if (best == nullptr) break;
      const idx::TDocId id = best->Cur.DocId;
      const int32_t from = provider(id);
      // The document must be in the result and not deleted overall, and the entry must come from
      // its provider or from a folder with a positive FFoldersAS.
      const bool take =
          !std::binary_search(FDelDocs.begin(), FDelDocs.end(), id) && from >= 0 &&
          (from == static_cast<int32_t>(best->Folder) || FFoldersAS[best->Folder] > 0);
      if (take) {
        last = id;
        ++taken;
        idx::TPostingHeadsWriter::THead& h = heads.emplace_back();
        h.DocId = id;
        h.PosCnt = (nc & 2) != 0 ? best->Cur.PosCnt : 0;
        h.Rank = (nc & 1) != 0 ? best->Cur.Rank : 99;
        at += w.WriteDocFeatInfo2(best->Cur, (nc & 1) != 0, (nc & 2) != 0);
        h.OccOffset = at;
        // An entry's occurrences are coded apart from every other entry's:
        // with the same fields on both sides their bytes are the result's.
        const bool with_sent = (best->Conf & 4) != 0, with_len = (best->Conf & 8) != 0;
        int64_t copied = -1;
        if (raw_copy && best->Cur.PosCnt > 0 && (best->Conf & 15) == (nc & 15) && (nc & 2) != 0) {
          // Allows five bytes for each value: 3 occurrences with a sentence but no length are 6
          // values, so up to 30 bytes are looked at. The product is formed in 64 bits to avoid
          // overflow.
          const int64_t values = int64_t{best->Cur.PosCnt} * (1 + with_sent + with_len);
          const std::span<const char> bytes =
              best->R->Peek(std::min<int64_t>(values * 5, posting_cache));
          copied = internal::PostingOccBytes(bytes, best->Cur.PosCnt, with_sent, with_len);
          // A negative size leaves the reader where it was, and the loop below decodes the
          // occurrences instead.
          if (copied >= 0) {
            at += w.WriteBuff(bytes.data(), static_cast<int32_t>(copied));
            best->R->Consume(copied);
          }
        }
        // Reads every occurrence even if the result stores none, so that the reader ends at the
        // next head.
        for (int32_t o = 0; copied < 0 && o < best->Cur.PosCnt; ++o) {
          const idx::TDocPosSentLen p =
              best->R->ReadDocPosSentLen((best->Conf & 4) != 0, (best->Conf & 8) != 0);
          if ((nc & 2) != 0)
            at += w.WriteFeatDocSent2({.Pos = p.Pos, .Sent = p.Sent, .Len = p.Len}, (nc & 4) != 0,
                                      (nc & 8) != 0);
        }
        h.EndOffset = at;
        best->Cur.PosCnt = 0;  // its occurrences are read
        // A successful copy shows that the fields agree on both sides, which copy_run relies on.
        // An entry without occurrences starts no run.
        if (raw_copy && copied >= 0) copy_run(*best, id);
      }
      // Also moves past a refused entry; its PosCnt is untouched, so next skips its occurrences.
      next(*best);
    }
    // The writer has its own buffer, so it is closed before the stream's position is used to
    // compute the length.
    w.Close();
    out->Len = post->Position() - out->DocFirstPos;
    out->DocCount = taken;
    if (taken == 0 && out->Len != 0)
      throw core::Exception("Union: an empty posting list took " + std::to_string(out->Len) +
                            " bytes");
    // The offsets in heads were built from at, so they would point to wrong bytes if the count
    // differed from what was written.
    if (out->Len != at)
      throw core::Exception("Union: a posting list took " + std::to_string(out->Len) +
                            " bytes, its entries " + std::to_string(at));
    heads_file.AddList(out->DocFirstPos, out->Len, heads);
  };

  std::string page;
  int32_t page_count = 0;
  int64_t curr_index = -1;
  int32_t last_ft = -1;
  // The base of the id deltas within a page; prev_last_fpos is the same for posting positions.
  // Both are set anew by the first feature of a page.
  int32_t prev_feat_id = -1;
  int64_t prev_last_fpos = 0;
  TKey last;
  std::vector<size_t> on;
  // A feature file out of (type, id) order would lose features silently in
  // the merge below: each reader must ascend on its own.
  std::vector<TKey> seen(n);
  auto advance = [&](size_t i) {
    seen[i] = key_of(i);
    in[i].Feats->Next();
    // Equal keys fail as well: a repeated feature within one file would otherwise be skipped
    // without notice.
    if (in[i].Feats->Eof() || seen[i] < key_of(i)) return;
    const std::string where =
        " in \"" + core::JoinPath(FFolders[i], idx::FeatIdSrtFile1Name) + "\"";
    if (key_of(i).Type < seen[i].Type)
      throw core::CorruptionError("LastFT > MF.FeatType!!!" + where);
    throw core::CorruptionError("Union: features do not ascend" + where + " at " +
                                std::to_string(key_of(i).Type) + "/" +
                                std::to_string(key_of(i).Id));
  };
  for (;;) {
    on.clear();
    for (size_t i = 0; i < n; ++i) {
      while (!in[i].Feats->Eof() && key_of(i) <= last) advance(i);
      if (in[i].Feats->Eof()) continue;
      // A lower key starts the set again, an equal one joins it. The set stays in folder order, so
      // on[0] is the lowest-numbered folder with the feature, and its name is the one written.
      if (on.empty() || key_of(i) < key_of(on[0])) {
        on.assign(1, i);
      } else if (key_of(i) == key_of(on[0])) {
        on.push_back(i);
      }
    }
    if (on.empty()) break;
    const TKey k = key_of(on[0]);
    ++curr_index;
    if (curr_index > 0 && curr_index % 10000000 == 0)
      PrintLine(Now() + FormatThousands(curr_index) + " feats");
    // The size is tested before a feature is added, so a page may pass FeatHeadSize by its last
    // entry. A change of type closes the page too, hence a page holds one type.
    if (k.Type != last_ft || static_cast<int64_t>(page.size()) > FeatHeadSize) {
      if (k.Type < last_ft) throw core::CorruptionError("LastFT > MF.FeatType!!!");
      if (!page.empty()) {
        idx::WritePage(*feats, page_count, page, ZipFeatHead);
        page.clear();
        page_count = 0;
      }
    }
    // The first feature of a page stores full values, so a page can be decoded without the one
    // before it. Later ones store only the id difference: ids 5, 9, 12 become 5, 4, 3.
    if (page.empty()) {
      const int64_t pos = post->Position();
      idx::PutPackInt32(&page, k.Type);
      idx::PutPackInt(&page, curr_index);
      idx::PutPackInt(&page, pos);
      prev_last_fpos = pos;
      idx::PutPackInt32(&page, k.Id);
    } else {
      idx::PutPackInt(&page, static_cast<int64_t>(k.Id) - prev_feat_id);
    }
    ++page_count;
    prev_feat_id = k.Id;
    idx::PutStrWithLenHBin(&page, in[on[0]].Feats->Name());
    if (k.Type != last_ft) {
      // NewFeatTypes must be sorted for this search. Testing at a change of type is enough, as
      // types do not go back.
      if (!std::binary_search(NewFeatTypes.begin(), NewFeatTypes.end(), k.Type))
        throw core::CorruptionError("Error FeatType!");
      last_ft = k.Type;
    }
    // Marks the feature as done, but the readers move only at the top of the next round, because
    // zone_list still needs them here.
    last = k;
    for (int32_t z = 0; z < zones; ++z) {
      // One pass: a list without postings writes no byte, so writing it at
      // once gives the same file as counting first.
      idx::TFeatPLF written;
      zone_list(on, z, k.Type, &written);
      if (written.DocCount > 0) {
        idx::PutPackInt32(&page, written.DocCount);
        idx::PutPackInt(&page, written.Len);
        // Positions are relative to the previous non-empty list, or to the start of the page. If a
        // page starts at 1000 and its first list takes 40 bytes, the first two deltas are 0 and
        // 40. An empty list is a single 0 and leaves the base alone.
        idx::PutPackInt(&page, written.DocFirstPos - prev_last_fpos);
        prev_last_fpos = written.DocFirstPos;
      } else {
        idx::PutPackInt32(&page, 0);
      }
    }
  }
  if (!page.empty()) idx::WritePage(*feats, page_count, page, ZipFeatHead);
  // Turns the index of the last feature into a count; without features, -1 becomes 0.
  ++curr_index;
  // The buffered streams are emptied and destroyed before the files are used directly, so the seek
  // back to the header cannot mix with page data still waiting to be written.
  feats->SaveBuffer();
  feats.reset();
  post->SaveBuffer();
  post.reset();
  std::string count;
  core::PutFixed64(&count, static_cast<uint64_t>(curr_index));
  feats_file.Seek(0, core::TSeekOrigin::soBeginning);
  feats_file.WriteString(count);
  feats_file.Close();
  post_file.Close();
  // Comes after the posting file is closed, since it is given that file's path.
  heads_file.Finish(core::JoinPath(FResFolder, idx::StagedName(idx::DocFeatFile2Name)));
  return static_cast<int32_t>(curr_index);
}

// Checks both directions and throws at the first conflict: first that one (type, id) has the same
// name in every folder, then that one name of a type has the same id. With fewer than two folders
// nothing can disagree.
void TUnionIdx::CheckFeatIdsAgree() {
  const size_t n = FFolders.size();
  if (n < 2) return;
  const std::string hint =
      "; the folders were not built against one feature-id folder, rebuild them with one "
      "FeatSyncPath";
  {
    std::vector<std::unique_ptr<idx::TFeatReader>> in;
    for (const std::string& f : FFolders)
      in.push_back(std::make_unique<idx::TFeatReader>(core::JoinPath(f, idx::FeatIdSrtFile1Name), 0,
                                                      1 << 20));
    auto key_of = [&](size_t i) {
      const idx::TFeatInfo& c = in[i]->Current();
      return TKey{c.FeatType, c.FeatId};
    };
    // Every round moves at least one reader, so a file out of order ends
    // the walk too; the feature step reports the order itself.
    for (;;) {
      std::optional<TKey> low;
      for (size_t i = 0; i < n; ++i)
        if (!in[i]->Eof() && (!low || key_of(i) < *low)) low = key_of(i);
      if (!low) break;
      std::optional<size_t> first;
      for (size_t i = 0; i < n; ++i) {
        if (in[i]->Eof() || key_of(i) != *low) continue;
        if (!first) {
          // The first folder on the key is the reference; comparing the others with it alone is
          // enough, since equality carries over.
          first = i;
        } else if (in[i]->Name() != in[*first]->Name()) {
          throw core::Exception("Union: feature ids disagree: feature " +
                                std::to_string(low->Type) + "/" + std::to_string(low->Id) +
                                " is \"" + in[*first]->Name() + "\" in \"" + FFolders[*first] +
                                "\" and \"" + in[i]->Name() + "\" in \"" + FFolders[i] + "\"" +
                                hint);
        }
      }
      for (size_t i = 0; i < n; ++i)
        if (!in[i]->Eof() && key_of(i) == *low) in[i]->Next();
    }
  }
  // The second check needs the name list of every folder; if one is missing, only the first check
  // is made.
  for (const std::string& f : FFolders)
    if (!core::FileExists(core::JoinPath(f, idx::FeatIndexFileName))) return;
  // The name lists, walked side by side (the union of the name reader
  // folds equal names together and would hide the disagreement).
  std::vector<std::unique_ptr<idx::TFeatSrtNameReader>> names;
  for (const std::string& f : FFolders)
    names.push_back(
        std::make_unique<idx::TFeatSrtNameReader>(core::JoinPath(f, idx::FeatIndexFileName)));
  // Both readers must be off their end. Zero means the same place in the walk, not necessarily the
  // same spelling, so the test below compares Name() too.
  auto cmp = [&](size_t a, size_t b) {
    return idx::CompareFeatNames(names[a]->FeatType(), names[a]->Name(), names[b]->FeatType(),
                                 names[b]->Name());
  };
  for (;;) {
    std::optional<size_t> low;
    for (size_t i = 0; i < n; ++i)
      if (!names[i]->Eof() && (!low || cmp(i, *low) < 0)) low = i;
    if (!low) break;
    const idx::TFeatSrtNameReader& l = *names[*low];
    for (size_t i = 0; i < n; ++i) {
      const idx::TFeatSrtNameReader& r = *names[i];
      if (i == *low || r.Eof() || cmp(i, *low) != 0) continue;
      if (r.Name() == l.Name() && r.CurrentId() != l.CurrentId())
        throw core::Exception("Union: feature ids disagree: \"" + l.Name() + "\" of type " +
                              std::to_string(l.FeatType()) + " is feature " +
                              std::to_string(l.CurrentId()) + " in \"" + FFolders[*low] +
                              "\" and " + std::to_string(r.CurrentId()) + " in \"" + FFolders[i] +
                              "\"" + hint);
    }
    // The readers to move are collected first. low is an index, so cmp reads the current entry of
    // that reader; moving it while still comparing would make the later folders be compared with
    // its next name.
    std::vector<size_t> on;
    for (size_t i = 0; i < n; ++i)
      if (!names[i]->Eof() && cmp(i, *low) == 0) on.push_back(i);
    for (size_t i : on) names[i]->Next();
  }
}

// Writes the merged name list under its staged name, or nothing at all if any folder lacks one.
void TUnionIdx::UnionFeatStrs() {
  for (const std::string& f : FFolders)
    if (!core::FileExists(core::JoinPath(f, idx::FeatIndexFileName))) return;
  LogTime("Union feats index by name");
  std::vector<std::unique_ptr<idx::TFeatSrtNameReader>> readers;
  // Bare pointers for the union; the objects belong to readers, which is declared earlier and so
  // outlives it.
  std::vector<idx::TFeatSrtNameReader*> ptrs;
  for (const std::string& f : FFolders) {
    readers.push_back(
        std::make_unique<idx::TFeatSrtNameReader>(core::JoinPath(f, idx::FeatIndexFileName)));
    ptrs.push_back(readers.back().get());
  }
  idx::TFeatSrtNameReaderUnion u(ptrs, static_cast<int32_t>(ptrs.size()), false);
  const std::string fn = core::JoinPath(FResFolder, idx::StagedName(idx::FeatIndexFileName));
  const std::string spg = core::JoinPath(FResFolder, "~idx_feat_srt.spg");
  // The writer creates its files by name: a leftover link must not lead it
  // into some other file.
  ::unlink(fn.c_str());
  ::unlink(spg.c_str());
  idx::TFeatNameFileWriter w(fn, false, kNamePageSize);
  for (; !u.Eof(); u.Next()) w.Add(u.FeatType(), u.CurrentId(), u.Name());
  w.Finish(spg);
}

}  // namespace builder
