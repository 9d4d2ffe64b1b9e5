/*
 * Writes sorted feature names as pages and collects the directory entries on the way. Each added
 * name goes into an open page in memory; a change of type or a full page closes it, which writes
 * the frame and records its end position and last name. TFeatNamePageState carries the open page's
 * length, the previous name and the growing directory between calls. The last page is written only
 * by Finish, which must be called to complete both files.
 */
#include "index/feat_name_writer.h"

#include "core/buff_file_stream.h"
#include "core/coding.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "index/compress.h"
#include "index/pack_int.h"

namespace idx {
namespace {

constexpr int32_t kSpgBuffer = 1 << 20;

void GrowTo(std::vector<int64_t>& v, uint16_t type) {
  if (v.size() <= type) v.resize(static_cast<size_t>(type) + 1, 0);
}

void AppendKey(TFeatNamePageState& st, uint16_t type, std::string_view name) {
  std::string key;
  PutFeatNameKey(&key, type, name);
  st.SPG_MS.WriteString(key);
}

// Closes the open page: it is written, and its end becomes a directory
// entry keyed by the page's last name.
void ClosePage(core::TMemoryStream& page_stream, core::TStream& main_stream, TFeatNamePageState& st,
               bool zip_feat_sync) {
  const auto prev = static_cast<uint16_t>(st.PrevFT);
  GrowTo(st.N_PageCount, prev);
  ++st.N_PageCount[prev];
  SaveFeatIndexPageToMainStream(page_stream, main_stream, st.PageLen, zip_feat_sync);
  // The key's offset is the stream size before AppendKey adds it, while the file position is taken
  // after the page is written.
  st.SPG_SL.push_back(static_cast<int32_t>(st.SPG_MS.Size()));
  st.SPG_IL.push_back(main_stream.Position());
  AppendKey(st, prev, st.PrevFeatName);
}

}  // namespace

int64_t SaveFeatIndexToPage(core::TMemoryStream& page_stream, core::TStream& main_stream,
                            uint16_t feat_type, int32_t feat_id, std::string_view feat_name,
                            TFeatNamePageState& st, bool zip_feat_sync, int64_t max_page_size) {
  if (feat_type != st.PrevFT) {
    if (st.PrevFT < 0) {
      st.SPG_FirstId = feat_id;
      AppendKey(st, feat_type, feat_name);
    } else {
      // PrevFeatName still holds the closed page's last name here; it is replaced only after the
      // new record is built.
      ClosePage(page_stream, main_stream, st, zip_feat_sync);
    }
    GrowTo(st.N_PagePos, feat_type);
    GrowTo(st.N_PageCount, feat_type);
    st.N_PagePos[feat_type] = main_stream.Position();
    st.N_PageCount[feat_type] = 0;
    st.SPG_FeatTypes.push_back(feat_type);
    // This is the index of the entry that will close the type's first page. With types 1 and 2 on
    // one page each, TFeatNameFileWriter produces the entries start, end of 1, end of 2, and the
    // values are 1 and 2.
    st.SPG_FeatTypesPos.push_back(static_cast<int32_t>(st.SPG_SL.size()));
    st.PrevFT = feat_type;
  } else if (st.PageLen >= max_page_size) {
    // The length is tested before adding, so a page can pass the limit by one record: with a limit
    // of 16000, a page at 15990 still takes 20 bytes and closes at 16010.
    ClosePage(page_stream, main_stream, st, zip_feat_sync);
  }
  GrowTo(st.N_Freqs, feat_type);
  ++st.N_Freqs[feat_type];
  std::string rec;
  // A rewound stream marks a new page: it starts with the type, and its first name is stored whole
  // so the page decodes by itself.
  if (page_stream.Position() == 0) {
    core::PutFixed16(&rec, feat_type);
    PutFeatNameRecord(&rec, feat_id, feat_name, std::string_view());
  } else {
    PutFeatNameRecord(&rec, feat_id, feat_name, st.PrevFeatName);
  }
  page_stream.WriteString(rec);
  st.PrevFeatName.assign(feat_name);
  st.PageLen += static_cast<int64_t>(rec.size());
  return static_cast<int64_t>(rec.size());
}

bool SaveFeatIndexPageToMainStream(core::TMemoryStream& page, core::TStream& main_stream,
                                   int64_t& page_len, bool compressed) {
  // page_len, not the stream's size, gives the length, since the stream is only rewound between
  // pages and not cut.
  const std::string_view plain(page.Memory(), static_cast<size_t>(page_len));
  const std::string block = compressed ? CompressIfShorter(plain) : std::string(plain);
  std::string frame;
  PutPackInt(&frame, static_cast<int64_t>(block.size()));
  PutPackInt32(&frame, static_cast<int32_t>(page_len));
  frame += block;
  main_stream.WriteString(frame);
  page.Seek(0, core::TSeekOrigin::soBeginning);
  page_len = 0;
  return true;
}

int32_t SaveFeatIndexSpg(const std::string& fn, int64_t full_count, const TFeatNamePageState& st) {
  TFeatNameDirectory d;
  d.FeatCount = full_count;
  d.FirstFeatId = st.SPG_FirstId;
  d.KeyOffsets = st.SPG_SL;
  d.FilePos = st.SPG_IL;
  d.FeatTypes = st.SPG_FeatTypes;
  d.FeatTypesPos = st.SPG_FeatTypesPos;
  d.KeyArea = st.SPG_MS.Data();
  core::WriteFileAtomic(fn, EncodeFeatNameDirectory(d));
  return 0;
}

TFeatNameFileWriter::TFeatNameFileWriter(const std::string& file_name, bool compress,
                                         int64_t max_page_size)
    : main_(std::make_unique<core::TBuffFileStream>(file_name, core::fmCreate, kSpgBuffer)),
      compress_(compress),
      max_page_size_(max_page_size) {
  const char zero[kFeatNameHeaderSize] = {};
  main_->WriteBuffer(zero, kFeatNameHeaderSize);
}

TFeatNameFileWriter::~TFeatNameFileWriter() = default;

void TFeatNameFileWriter::Add(uint16_t feat_type, int32_t feat_id, std::string_view name) {
  if (!main_) throw core::ConvertError("Feature names added after the file was finished");
  // PrevFT is negative until the first name, so count_ guards the comparison; an equal name under
  // the same type raises too.
  if (count_ > 0 &&
      CompareFeatNames(static_cast<uint16_t>(st_.PrevFT), st_.PrevFeatName, feat_type, name) >= 0)
    throw core::ConvertError("Feature names out of order at type " + std::to_string(feat_type));
  if (count_ == 0) {
    // The first entry: the first feature's key at the first page.
    st_.SPG_SL.push_back(0);
    st_.SPG_IL.push_back(kFeatNameHeaderSize);
  }
  SaveFeatIndexToPage(page_, *main_, feat_type, feat_id, name, st_, compress_, max_page_size_);
  ++count_;
}

void TFeatNameFileWriter::Finish(const std::string& spg_file, int64_t spg_count) {
  // A second call does nothing. Resetting main_ is also what makes later Add calls raise.
  if (!main_) return;
  // Without names there is no open page, so the file is just its header and the directory has no
  // entries.
  if (count_ > 0) ClosePage(page_, *main_, st_, compress_);
  main_->SaveBuffer();
  main_.reset();
  SaveFeatIndexSpg(spg_file, spg_count < 0 ? count_ : spg_count, st_);
}

}  // namespace idx
