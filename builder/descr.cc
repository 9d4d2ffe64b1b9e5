// Step 9000 of an iteration: the description "idx_descr.txt" that tells the
// readers of the new index how it was built, then the removal of the
// iteration's intermediate files.
#include <unistd.h>

#include "builder/first_index.h"
#include "builder/run_records_format.h"
#include "core/buff_file_stream.h"
#include "core/cp1251.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/stream.h"
#include "index/descr_file.h"
#include "index/page_format.h"

namespace builder {
namespace {

// Composes the index description from the build's settings and counts and writes it as one file.
// CreateDescrFile takes the text from DescrFileText, which first calls LoadCountsFromFiles, so
// counts still at zero are filled from the document and feature files before a line is made. Those
// two files must therefore be complete by then. The lines run from index-wide settings through
// zones and document fields to feature types, the fixed types ahead of the configured ones.
constexpr int32_t kVersion = 920170917;

std::string B(bool v) { return v ? "1" : "0"; }

}  // namespace

// After a resume the counting steps may have run in an earlier process:
// the counts are taken back from the files those steps wrote.
void TFirstIndex::LoadCountsFromFiles() {
  // Zero means "not counted in this process", so a count already gathered here is kept. An index
  // that really has no documents is just read again and yields zero again.
  if (LoadDocCount == 0 || StrAndShiftSize == 0) {
    core::TBuffFileStream docs(ResFile(idx::kIdxDocsFileName), core::fmOpenRead, 1 << 20);
    const idx::TDocsHeader h = idx::ReadDocsHeader(docs, ResFile(idx::kIdxDocsFileName));
    if (LoadDocCount == 0) LoadDocCount = h.Count;
    // The stored size is summed over the records of all filled pages. SortSentFile adds the same
    // FileDataLen values while writing them, so a resumed run reports the same total.
    if (StrAndShiftSize == 0) {
      idx::TDocPage page;
      auto decode = [&](const std::string& body, int32_t count) {
        return idx::DecodeDocPageBody(body, count, h.ZoneCount);
      };
      while (idx::ReadNextFilledPage(docs, decode, &page))
        for (const idx::TDocPageRecord& r : page.Records) StrAndShiftSize += r.Doc.FileDataLen;
    }
  }
  // The header alone gives this count, so no feature record is walked.
  if (IndexFeatCount == 0) {
    core::TBuffFileStream feats(ResFile(idx::kIdxFeatsFileName), core::fmOpenRead, 1 << 16);
    IndexFeatCount = idx::ReadFeatsHeader(feats, ResFile(idx::kIdxFeatsFileName)).Count;
  }
}

void TFirstIndex::CreateDescrFile() {
  core::WriteFileAtomic(ResFile(idx::kIdxDescrFileName), DescrFileText());
}

std::string TFirstIndex::DescrFileText() {
  LoadCountsFromFiles();
  const TFeatTypeConf& ftc = *FFeatTypeConf;
  const std::vector<bool> sent = ftc.GetFeatTypeSaveSent(FSaveFeatSent);
  const std::vector<bool> len = ftc.GetFeatTypeSaveLen(FSaveFeatLen);
  const std::vector<bool> pos = ftc.GetFeatTypeSavePos(FSaveFeatPoss);
  const std::vector<bool> rank = ftc.GetFeatTypeSaveRank(FSaveFeatRank);
  // A type that is negative or beyond the end of the vector counts as switched on. SortSentFile
  // uses the same rule when it writes the lists, and the two must agree or the description would
  // misstate what the lists hold.
  auto flag = [](const std::vector<bool>& v, int t) {
    return t >= 0 && static_cast<size_t>(t) < v.size() ? v[static_cast<size_t>(t)] : true;
  };
  // One bit for each saved property: 8 length, 4 sentence, 2 position, 1 rank. All four give 15;
  // sentence and rank alone give 5.
  const int mask = (FSaveFeatLen ? 8 : 0) + (FSaveFeatSent ? 4 : 0) + (FSaveFeatRank ? 1 : 0) +
                   (FSaveFeatPoss ? 2 : 0);
  // The LEM and SLF lines never carry the length bit: a mask of 15 becomes 7 here.
  const std::string word_mask = std::to_string(mask & ~8);
  std::vector<std::string> l;
  l.push_back("PROGRAM=Pembrik");
  l.push_back("CREATE=" + core::FormatDateTime("yyyy.mm.dd hh:nn:ss.zzz", core::Now()));
  l.push_back("VERSION=" + std::to_string(kVersion));
  l.push_back("INDEX_SENT_PACK=2");
  l.push_back("INDEX_FEAT_LEN=1");
  l.push_back("DOC_COUNT=" + std::to_string(LoadDocCount));
  l.push_back("FEAT_COUNT=" + std::to_string(IndexFeatCount));
  l.push_back("DOC_TEXT_IN_INDEX=" + B(SaveDocTextToDat));
  l.push_back("SIZE_OF_DOC_ID=8");
  l.push_back("FEAT_TYPE_SIZE=2");
  l.push_back("HAS_FEAT_SENT=" + B(FSaveFeatSent));
  l.push_back("HAS_FEAT_LEN=" + B(FSaveFeatLen));
  l.push_back("HAS_FEAT_POS=" + B(FSaveFeatPoss));
  l.push_back("HAS_FEAT_RANK=" + B(FSaveFeatRank));
  l.push_back("HAS_LOAD_DOC_FILENAME=" + B(FSaveDocFileName));
  l.push_back("HAS_DATE_DOC_LOAD=" + B(FSaveDocDateLoad));
  l.push_back("DOCTEXT_IN_BLOCK_SIZE=" + std::to_string(FSaveDocTextInBlockCount));
  l.push_back("TEXT_FIELD_SHIFT_SIZE=" + std::to_string(StrAndShiftSize));
  // Zones are numbered from 0, but the document fields below from 1, so the first field is written
  // as DOC_DATA_FIELD=1.
  for (int i = 0; i < FZoneName.Count(); ++i)
    l.push_back("ZONE=" + std::to_string(i) + "," + FZoneName[i] + "," + FZonePref[i] + "," +
                FZonePost[i]);
  for (int j = 0; j < FHdrDataField.Count(); ++j)
    l.push_back("DOC_DATA_FIELD=" + std::to_string(j + 1) + "," + FHdrDataField[j]);
  if (FSaveDocSentFeatType) l.push_back("FEAT_TYPE=2,SENT");
  l.push_back("FEAT_TYPE=9,TRGM");
  l.push_back("FEAT_TYPE=10,LEM,," + word_mask);
  for (const char* s : {"FEAT_TYPE=11,HREF", "FEAT_TYPE=12,HREFPART", "FEAT_TYPE=13,EMAIL",
                        "FEAT_TYPE=14,EMAILPART", "FEAT_TYPE=15,HASHTAG", "FEAT_TYPE=16,FOLLOWER"})
    l.push_back(s);
  // SortSentFile opens the additional value files under these same Create... switches, so the
  // ",MS" suffix has to follow them.
  l.push_back(std::string("FEAT_TYPE=20,TERM") + (CreateTermDopIndex ? ",MS" : ""));
  l.push_back("FEAT_TYPE=21,THEME_MAIN");
  l.push_back("FEAT_TYPE=22,THEME_LOCAL");
  l.push_back("FEAT_TYPE=30,SLF,," + word_mask);
  l.push_back(std::string("FEAT_TYPE=40,TERMTREE") + (CreateTreeDopIndex ? ",MS" : ""));
  l.push_back(std::string("FEAT_TYPE=50,TERMTREELOW") + (CreateTreeDopIndex ? ",MS" : ""));
  for (const char* s : {"FEAT_TYPE=60,TEXTENTRY", "FEAT_TYPE=70,KEYWORD", "FEAT_TYPE=80,RUBR",
                        "FEAT_TYPE=85,RUBRCONJ"})
    l.push_back(s);
  for (int i = 0; i < ftc.GetRubricatorFeatInfoCount(); ++i)
    l.push_back("FEAT_TYPE=" + std::to_string(ftc.GetRubricatorFeatInfoId(i)) + "," +
                core::AnsiUpperCaseN(ftc.GetRubricatorFeatInfoName(i)) + "*RUBR" +
                (CreateRubrDopIndex ? ",MS" : ""));
  for (int i = 0; i < ftc.FileFeatCnt(); ++i) {
    const TFileFeat& f = ftc.GetFileFeat(i);
    // An empty DopInd leaves no trailing comma here, unlike in the header features below.
    l.push_back("FEAT_TYPE=" + std::to_string(f.FeatType) + "," + f.Name + "*NDX" +
                (f.DopInd.empty() ? "" : "," + f.DopInd));
  }
  for (int i = 0; i < ftc.HdrFeatCnt(); ++i) {
    const THdrFeat& h = ftc.GetHdrFeat(i);
    // Each type starts from the index-wide mask and can only lose bits, so it never claims a
    // property that is off for the whole index. With 15 and a type without rank and length, 6
    // remains.
    int m = mask;
    if (!flag(rank, h.FeatType)) m &= ~1;
    if (!flag(sent, h.FeatType)) m &= ~4;
    if (!flag(len, h.FeatType)) m &= ~8;
    if (!flag(pos, h.FeatType)) m &= ~2;
    // The DopInd field is written even when empty, which keeps the mask in its place after it:
    // "FEAT_TYPE=200,NAME*HDR,,6".
    l.push_back("FEAT_TYPE=" + std::to_string(h.FeatType) + "," + h.Name + "*HDR," + h.DopInd +
                "," + std::to_string(m));
  }
  std::string text;
  for (const std::string& s : l) text += s + "\n";
  return text;
}

}  // namespace builder
