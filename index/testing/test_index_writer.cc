/*
 * Turns a list of texts into a complete index folder. Each text is split into words, the words get
 * feature numbers from the caller's record, and the occurrences are gathered in memory both by
 * document and by feature before an index file is created. Postings and document lists are written
 * first, because the page files store the offsets, lengths and counts that come out of that
 * writing. The record is input and output at once: its word table and next number carry over to
 * the next call, while its occurrences and document lengths are replaced.
 */
#include "index/testing/test_index_writer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "core/buff_file_stream.h"
#include "core/cp1251.h"
#include "core/errors.h"
#include "core/string_list.h"
#include "index/descr_file.h"
#include "index/doc_data_format.h"
#include "index/doc_ids_len_format.h"
#include "index/doc_index.h"
#include "index/feat_name_format.h"
#include "index/feat_name_writer.h"
#include "index/pack_int.h"
#include "index/page_format.h"
#include "index/posting_heads.h"
#include "index/stream_reader.h"

namespace idx::test_support {
namespace {

constexpr int32_t kBuffer = 1 << 20;
// Upper limits for one page, here and on the next line; the last page of a file holds whatever is
// left over.
constexpr size_t kFeatsPerPage = 256;
constexpr size_t kDocsPerPage = 128;
constexpr int32_t kTitleField = 1;
// Above 920170916, so that the searcher trusts the stored page directories.
constexpr int32_t kVersion = 920170917;

std::string Slurp(const std::string& fn) {
  core::TMemoryStream m;
  m.LoadFromFile(fn);
  return m.Data();
}

// "a/b.txt" gives "b.txt"; a path without a slash is returned whole.
std::string BaseName(const std::string& p) {
  const size_t s = p.rfind('/');
  return s == std::string::npos ? p : p.substr(s + 1);
}

// "a/b.txt" gives "a". Both "b.txt" and "/b.txt" give an empty folder.
std::string DirName(const std::string& p) {
  const size_t s = p.rfind('/');
  return s == std::string::npos ? std::string() : p.substr(0, s);
}

// Creates the folder with its parents by walking over the prefixes: "a/b" makes "a", then "a/b".
// Starting at 1 keeps the leading slash of an absolute path from producing an empty name. A folder
// that already exists is accepted; an empty dir creates nothing.
void MakeFolder(const std::string& dir) {
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i < dir.size() && dir[i] != '/') continue;
    const std::string part = dir.substr(0, i);
    if (::mkdir(part.c_str(), 0775) != 0 && errno != EEXIST)
      throw core::FileError("Cannot create folder \"" + part + "\"");
  }
}

// Writes a page body as one frame with its record count.
void WriteFrame(core::TStream& out, const std::string& body, int32_t count) {
  WritePage(out, count, body, true);
}

struct Doc {
  TDocId id = 0;
  std::string file;
  // The pointers in feats lead into this vector, so it must not change once feats has been filled.
  std::vector<TTestWord> words;
  std::string text;
  // per zone: feature number -> occurrences in this document, word count
  std::vector<std::map<int32_t, std::vector<const TTestWord*>>> feats;
  // Repeated words count each time here, while the size of the zone's map in feats is the number
  // of different words.
  std::vector<int32_t> zone_words;
};

}  // namespace

// In Windows-1251 the bytes from 0xC0 up are the letters А to я; Ё (0xA8) and ё (0xB8) lie outside
// that range and are named singly.
bool IsTestWordByte(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0xC0 ||
         c == 0xA8 || c == 0xB8;
}

// Word offsets count bytes of this result, not of the raw input, so whoever uses an offset must
// decode the same raw text first.
std::string DecodeTestText(std::string_view raw) {
  return core::IsValidUtf8(raw) ? core::Utf8ToAnsi(raw) : std::string(raw);
}

// Makes one pass over the decoded bytes. "Hi <b>you. Me" gives "hi" (position 1, sentence 1,
// offset 0), "you" (2, 1, 6) and "me" (3, 2, 11): the tag takes up offsets but yields no word.
std::vector<TTestWord> SplitTestText(std::string_view raw) {
  const std::string text = DecodeTestText(raw);
  std::vector<TTestWord> words;
  int32_t sent = 1;
  bool new_sentence = false;
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    // A "<" before anything else, as in "a < b", or as the last byte falls through and acts as a
    // plain separator.
    if (c == '<' && i + 1 < text.size()) {
      const auto n = static_cast<unsigned char>(text[i + 1]);
      if (n == '/' || n == '!' || n == '?' || (n >= 'A' && n <= 'Z') || (n >= 'a' && n <= 'z')) {
        const size_t close = text.find('>', i + 1);
        // A tag that is not closed swallows the rest of the text. Since the whole tag is jumped
        // over, a full stop inside it starts no sentence.
        i = close == std::string::npos ? text.size() : close + 1;
        continue;
      }
    }
    if (!IsTestWordByte(c)) {
      // Only a flag is set, so "..." or "?!" moves the sentence number on by one, and marks after
      // the last word have no effect.
      if (c == '.' || c == '!' || c == '?') new_sentence = true;
      ++i;
      continue;
    }
    size_t j = i;
    while (j < text.size() && IsTestWordByte(static_cast<unsigned char>(text[j]))) ++j;
    // Marks ahead of the first word do not count: that word is in sentence 1.
    if (new_sentence && !words.empty()) ++sent;
    new_sentence = false;
    TTestWord w;
    w.Word = core::AnsiLowerCaseN(std::string_view(text).substr(i, j - i));
    w.Pos = static_cast<int32_t>(words.size()) + 1;
    w.Sent = sent;
    w.Offset = static_cast<int32_t>(i);
    words.push_back(std::move(w));
    i = j;
  }
  return words;
}

// Reads a file only when the other overload asks for its text, so the raw contents are not all
// held at once.
void WriteTestIndex(const std::string& out_folder, const std::vector<std::string>& files,
                    TTestIndexRecord& rec) {
  WriteTestIndex(
      out_folder, files.size(), [&files](size_t d) { return files[d]; },
      [&files](size_t d) { return Slurp(files[d]); }, rec);
}

void WriteTestIndex(const std::string& out_folder, size_t count,
                    const std::function<std::string(size_t)>& name_of,
                    const std::function<std::string(size_t)>& text_of, TTestIndexRecord& rec) {
  std::vector<Doc> docs(count);
  rec.Occurrences.clear();
  rec.DocLengths.clear();
  // An empty zone list still gives zone 0; the description then names it "TEXT".
  const size_t zone_count = std::max<size_t>(1, rec.Zones.size());
  // per zone: feature number -> occurrences; zone 0 is rec.Occurrences
  std::vector<std::map<int32_t, std::vector<TTestOccurrence>>> zone_occ(zone_count);
  for (size_t d = 0; d < count; ++d) {
    Doc& doc = docs[d];
    doc.id = rec.FirstDocId + static_cast<TDocId>(d);
    doc.file = name_of(d);
    const std::string raw = text_of(d);
    doc.words = SplitTestText(raw);
    const std::string decoded = DecodeTestText(raw);
    if (rec.StoreText) doc.text = decoded;
    doc.feats.resize(zone_count);
    doc.zone_words.assign(zone_count, 0);
    // Zone k >= 1: the k-th line that holds words.
    int32_t line_rank = 0;
    size_t last_line = std::string::npos;
    // Words come in text order: lines are counted on from the last word,
    // not from the start for each word (long texts made this quadratic).
    size_t line = 0, counted = 0;
    for (const TTestWord& w : doc.words) {
      const size_t upto = std::max(counted, static_cast<size_t>(w.Offset));
      line += static_cast<size_t>(std::count(decoded.begin() + static_cast<std::ptrdiff_t>(counted),
                                             decoded.begin() + static_cast<std::ptrdiff_t>(upto),
                                             '\n'));
      counted = upto;
      if (line != last_line) {
        ++line_rank;
        last_line = line;
      }
      // A word already in the table keeps its number, and NextId moves on only for a new one. That
      // is what lets several folders share numbers.
      auto [it, added] = rec.Ids.emplace(w.Word, rec.NextId);
      if (added) ++rec.NextId;
      for (size_t z = 0; z < zone_count; ++z) {
        // Zone 0 takes each word. With three zones, a word on the second line that holds words
        // goes to zones 0 and 2, and one on the fourth goes to zone 0 alone.
        if (z > 0 && static_cast<size_t>(line_rank) != z) continue;
        doc.feats[z][it->second].push_back(&w);
        zone_occ[z][it->second].push_back({doc.id, w.Pos, w.Sent});
        ++doc.zone_words[z];
      }
    }
    rec.DocLengths[doc.id] = static_cast<int32_t>(doc.words.size());
  }
  // Copied, not moved: the postings below still read zone 0 from zone_occ.
  rec.Occurrences = zone_occ[0];
  std::map<int32_t, std::string> names;  // feature number -> name, for this folder
  // The table may hold words of folders written earlier; those without an occurrence here must not
  // become features of this folder.
  for (const auto& [word, id] : rec.Ids)
    if (rec.Occurrences.count(id) != 0) names[id] = word;
  MakeFolder(out_folder);
  const std::string dir = out_folder + "/";

  // Ranks are stored only when the caller gives them.
  const bool ranks = static_cast<bool>(rec.RankOf) || static_cast<bool>(rec.DocRankOf);
  // The rank per document wins over the rank per word; with neither given the value is 99.
  auto rank = [&](const std::string& word, TDocId doc) -> uint8_t {
    if (rec.DocRankOf) return rec.DocRankOf(word, doc);
    return ranks ? rec.RankOf(word) : uint8_t{99};
  };
  std::map<int32_t, std::string> word_of;
  for (const auto& [word, id] : rec.Ids) word_of[id] = word;

  // Postings, one section per feature in number order and zone.
  std::map<int32_t, std::vector<TFeatPLF>> feat_plf;
  // By this point the record is filled and the folder exists; a wrong packing stops the work
  // before the first index file.
  if (rec.Pack < 0 || rec.Pack > 2)
    throw core::Exception("Test index: unknown packing " + std::to_string(rec.Pack));
  const auto pack = static_cast<uint8_t>(rec.Pack);
  {
    core::TBuffFileStream fs(dir + "idx_feat_docs.dat", core::fmCreate, kBuffer);
    for (const auto& [id, zone0] : rec.Occurrences) {
      // A zone in which the feature does not occur keeps its default entry, so the index into the
      // vector stays the zone number.
      feat_plf[id].resize(zone_count);
      for (size_t z = 0; z < zone_count; ++z) {
        const std::vector<TTestOccurrence>& occ = zone_occ[z][id];
        if (occ.empty()) continue;
        const int64_t start = fs.Position();
        TStreamReader w(TDataAction::daWrite, &fs, start, 0, pack, kVersion, 64 << 10);
        int32_t docs_n = 0;
        // Occurrences were added document by document, so those of one document are neighbours.
        // Document ids 1, 1, 3 give two entries, with counts 2 and 1.
        for (size_t k = 0; k < occ.size();) {
          size_t e = k;
          while (e < occ.size() && occ[e].DocId == occ[k].DocId) ++e;
          // The head states how many position records follow it, so exactly e - k of them must be
          // written next.
          w.WriteDocFeatInfo2({.DocId = occ[k].DocId,
                               .Rank = rank(word_of[id], occ[k].DocId),
                               .PosCnt = static_cast<int32_t>(e - k)},
                              ranks, true);
          for (; k < e; ++k)
            w.WriteFeatDocSent2({.Pos = occ[k].Pos, .Sent = occ[k].Sent, .Len = 1}, true, false);
          ++docs_n;
        }
        w.Close();
        // Where the stream ends: in packing 1 the zlib stream wrote it, not
        // the window.
        feat_plf[id][z] = {.DocFirstPos = start, .Len = fs.Position() - start, .DocCount = docs_n};
      }
    }
    fs.SaveBuffer();
  }

  // Document feature lists and stored fields.
  std::vector<TDocPageRecord> doc_recs;
  {
    core::TBuffFileStream fs(dir + "idx_docs_data.dat", core::fmCreate, kBuffer);
    core::TBuffFileStream str(dir + "idx_docs_str.dat", core::fmCreate, kBuffer);
    for (const Doc& doc : docs) {
      TDocPageRecord r;
      r.Doc.DocId = doc.id;
      const std::string title = BaseName(doc.file);
      std::vector<std::pair<int32_t, std::string>> values{{kTitleField, title}};
      // Field 1 is already the title, so the names are used from the second on: for "a/b.txt" a
      // second name "AUTHOR" gives field 2 the value "AUTHOR b.txt".
      for (size_t k = 1; k < rec.DataFields.size(); ++k)
        values.emplace_back(static_cast<int32_t>(k) + 1, rec.DataFields[k] + " " + title);
      TDocDataItem fields{.Kind = kDocFields, .Zone = 0, .Plain = EncodeDataFields(values)};
      std::vector<TDocDataItem> items{fields};
      if (rec.StoreText) items.push_back({.Kind = kDocText, .Zone = 0, .Plain = doc.text});
      // A stored text brings its shift table along, whatever StoreShifts says.
      if (rec.StoreText || rec.StoreShifts) {
        std::vector<int32_t> shifts;
        // Stored shifts count from 1, word offsets from 0.
        for (const TTestWord& w : doc.words) shifts.push_back(w.Offset + 1);
        items.push_back({.Kind = kDocShifts, .Zone = 0, .Plain = EncodeShifts(shifts)});
      }
      const std::string record = EncodeDocDataRecord(true, title, DirName(doc.file), items);
      // Taken before the record is written, so that it marks the record's first byte.
      r.Doc.DocFilePos = str.Position();
      r.Doc.FileDataLen = static_cast<int64_t>(record.size());
      str.WriteString(record);
      for (size_t zi = 0; zi < zone_count; ++zi) {
        TDocPLF z;
        z.DocPosCnt = doc.zone_words[zi];
        // The number of different words in the zone, one list head for each, not of sentences: "a
        // b a" gives 2 here and 3 in DocPosCnt.
        z.DocSentCount = static_cast<int32_t>(doc.feats[zi].size());
        if (z.DocSentCount > 0) {
          const int64_t start = fs.Position();
          TStreamReader w(TDataAction::daWrite, &fs, start, 0, pack, kVersion, 64 << 10);
          // The map yields feature numbers in ascending order.
          for (const auto& [id, occ] : doc.feats[zi]) {
            w.WriteDocSentFeat1({.FeatType = static_cast<uint16_t>(rec.FeatType),
                                 .FeatId = id,
                                 .Rank = rank(names[id], doc.id),
                                 .PosCount = static_cast<int32_t>(occ.size())},
                                ranks, true);
            for (const TTestWord* o : occ)
              w.WriteDocSentFeat2({.Sent = o->Sent, .Pos = o->Pos, .Len = 1}, true, false);
          }
          // The list is closed before the position is asked for, since the distance from start
          // becomes its length.
          w.Close();
          z.DocSentPos = start;
          z.Len = fs.Position() - start;
        }
        // Zones without words are added too, so that the place in the vector is the zone number.
        r.Zones.push_back(z);
      }
      doc_recs.push_back(std::move(r));
    }
    fs.SaveBuffer();
    str.SaveBuffer();
  }

  // Document pages.
  {
    core::TBuffFileStream fs(dir + kIdxDocsFileName, core::fmCreate, kBuffer);
    fs.WriteString(EncodeDocsHeader({.Count = static_cast<int32_t>(docs.size()),
                                     .ZoneCount = static_cast<int32_t>(zone_count)}));
    // 300 documents make pages of 128, 128 and 44 records.
    for (size_t k = 0; k < doc_recs.size(); k += kDocsPerPage) {
      TDocPage page;
      page.FirstOrdinal = static_cast<int32_t>(k);
      page.BaseOffset = doc_recs[k].Doc.DocFilePos;
      const size_t e = std::min(doc_recs.size(), k + kDocsPerPage);
      page.Records.assign(doc_recs.begin() + static_cast<std::ptrdiff_t>(k),
                          doc_recs.begin() + static_cast<std::ptrdiff_t>(e));
      WriteFrame(fs, EncodeDocPageBody(page), static_cast<int32_t>(e - k));
    }
    fs.SaveBuffer();
  }

  // Feature pages: one type, numbers ascending.
  {
    core::TBuffFileStream fs(dir + kIdxFeatsFileName, core::fmCreate, kBuffer);
    fs.WriteString(EncodeFeatsHeader({.Count = static_cast<int64_t>(names.size()),
                                      .ZoneCount = static_cast<int32_t>(zone_count)}));
    std::vector<TFeatPageRecord> recs;
    for (const auto& [id, name] : names)
      recs.push_back({.FeatId = id, .Name = name, .Zones = feat_plf[id]});
    for (size_t k = 0; k < recs.size(); k += kFeatsPerPage) {
      TFeatPage page;
      page.FeatType = rec.FeatType;
      page.FirstOrdinal = static_cast<int64_t>(k);
      // Every name here has an occurrence in zone 0, so this offset is real. It is also the lowest
      // on the page, because the postings were written in the same order of numbers, zone 0 first.
      page.BaseOffset = recs[k].Zones[0].DocFirstPos;
      const size_t e = std::min(recs.size(), k + kFeatsPerPage);
      page.Records.assign(recs.begin() + static_cast<std::ptrdiff_t>(k),
                          recs.begin() + static_cast<std::ptrdiff_t>(e));
      WriteFrame(fs, EncodeFeatPageBody(page), static_cast<int32_t>(e - k));
    }
    fs.SaveBuffer();
  }
  // Stands after the blocks that finish the document and feature pages, so that it runs on
  // completed files.
  CreateIndexSpgFile(out_folder, "");

  // Document lengths.
  {
    core::TBuffFileStream fs(dir + "idx_docs_ids_len.dat", core::fmCreate, kBuffer);
    std::string out = EncodeDocIdsLenHeader({.DocCount = static_cast<int32_t>(docs.size()),
                                             .ZoneCount = static_cast<int32_t>(zone_count)});
    // Ids are stored as differences from the one before: 5, 6, 7 become 5, 1, 1.
    TDocId prev = 0;
    for (const Doc& doc : docs) {
      PutDocIdsLenEntry(&out, doc.id - prev, doc.zone_words);
      prev = doc.id;
    }
    fs.WriteString(out);
    fs.SaveBuffer();
  }

  // Names in name order.
  {
    std::vector<std::pair<std::string, int32_t>> by_name;
    for (const auto& [id, name] : names) by_name.emplace_back(name, id);
    // The order must be that of CompareFeatNames, not that of the numbers in which names is
    // sorted.
    std::sort(by_name.begin(), by_name.end(), [&rec](const auto& a, const auto& b) {
      return CompareFeatNames(rec.FeatType, a.first, rec.FeatType, b.first) < 0;
    });
    TFeatNameFileWriter w(dir + kIdxFeatSrtFile, true);
    for (const auto& [name, id] : by_name) w.Add(rec.FeatType, id, name);
    w.Finish(dir + "idx_feat_srt.spg");
  }

  // The description.
  core::TStringList d;
  d.Add("VERSION=" + std::to_string(kVersion));
  // Ids ascend, so the last is the highest; an empty index states 0.
  d.Add("MAX_DOC_ID=" + std::to_string(docs.empty() ? 0 : docs.back().id));
  d.Add("INDEX_SENT_PACK=" + std::to_string(rec.Pack));
  d.Add("HAS_FEAT_SENT=1");
  d.Add("HAS_FEAT_LEN=0");
  d.Add("HAS_FEAT_POS=1");
  // Must agree with the flag given to the stream writers above, which decides whether ranks are in
  // the data.
  d.Add(std::string("HAS_FEAT_RANK=") + (ranks ? "1" : "0"));
  d.Add("FEAT_TYPE_SIZE=2");
  d.Add(rec.StoreText ? "DOC_TEXT_IN_INDEX=1" : "DOC_TEXT_IN_INDEX=0");
  d.Add("HAS_LOAD_DOC_FILENAME=1");
  d.Add("DOC_COUNT=" + std::to_string(docs.size()));
  // Counts the features of this folder, which can be fewer than the words in rec.Ids.
  d.Add("FEAT_COUNT=" + std::to_string(names.size()));
  for (size_t z = 0; z < zone_count; ++z)
    d.Add("ZONE=" + std::to_string(z) + "," + (z < rec.Zones.size() ? rec.Zones[z] : "TEXT"));
  for (size_t k = 0; k < rec.DataFields.size(); ++k)
    d.Add("DOC_DATA_FIELD=" + std::to_string(k + 1) + "," + rec.DataFields[k]);
  d.Add("FEAT_TYPE=" + std::to_string(rec.FeatType) + "," + rec.FeatTypeName + "," +
        rec.FeatTypeKind + ",");
  d.SaveToFile(dir + kIdxDescrFileName);
  WritePostingHeads(out_folder);
}

}  // namespace idx::test_support
