/*
 * Loads one document's stored record into per-zone blobs and answers questions about its text,
 * fields and shifts from them. LoadFromStream clears the zones, picks a memory or a stream source
 * by whether the length is known, and runs either through the one ParseRecord template. Blobs keep
 * their bytes as stored until GetRealData expands them. Field values are split out on the first
 * request for a zone and stay there until the next load resets it.
 */
#include "index/doc_data_fields.h"

#include <algorithm>

#include "core/buff_file_stream.h"
#include "core/errors.h"
#include "index/compress.h"
#include "index/pack_int.h"
#include "index/stream_reader.h"

namespace idx {
namespace {

const std::string kEmpty;
// A record buffer up to this size is kept for the next document.
constexpr int64_t kKeptRecordBytes = 1 << 20;

}  // namespace

TDocShifts::TDocShifts(const std::string& data) : S(data) { First(); }

TDocShifts::~TDocShifts() = default;

// Reads the packed count straight from S, then lays a reader over the bytes after it and steps
// once, so the first shift is current on return.
void TDocShifts::First() {
  PosCount = 0;
  ReadSM.reset();
  S.Seek(0, core::TSeekOrigin::soBeginning);
  PosCount = static_cast<int32_t>(ReadPackIntFromStream(S));
  const int64_t start = S.Position();
  ReadSM = std::make_unique<TStreamReader>(TDataAction::daRead, &S, start, S.Size() - start, 2, 0,
                                           16 << 10);
  FPos = 0;
  FEof = false;
  Next();
}

void TDocShifts::Next() {
  if (FEof) return;
  ++FPos;
  // FPos counts from 1. With a count of 2, First leaves it at 1, one Next makes it 2, and the one
  // after makes it 3 and sets FEof, with FShift still holding the last shift.
  if (FPos > PosCount) {
    FEof = true;
    return;
  }
  FShift = ReadSM->ReadPos();
}

TDocDataFields::TDocDataFields(int32_t zone_count, bool doc_text_str_in_dat, bool file_name_in_dat,
                               const core::TStringList* field_name2id)
    : FFieldName2Id(field_name2id),
      FZoneCount(std::max(zone_count, 0)),
      zones_(static_cast<size_t>(FZoneCount)),
      FDocTextStrInDat(doc_text_str_in_dat),
      FFileNameInDat(file_name_in_dat) {}

namespace {

// The record read through a buffered stream up to a limit (the length is not
// known), or from memory (read whole in one read).
class StreamRecord {
 public:
  StreamRecord(core::TStream& ss, int64_t s_pos, int32_t buff) : f_(&ss, buff, false) {
    f_.Seek(s_pos, core::TSeekOrigin::soBeginning);
    // The record's own length is unknown here, so the limit is the end of the whole stream and the
    // end mark alone tells where the record stops.
    limit_ = f_.Size();
  }
  bool AtLimit() { return f_.Position() >= limit_; }
  bool PastLimit() { return f_.Position() > limit_; }
  bool Byte(uint8_t& b) { return f_.Read(&b, 1) == 1; }
  int64_t Int() { return ReadPackIntFromStream(f_); }
  std::string Str() { return ReadStrFromStreamWithLenHBin(f_, -1); }

 private:
  core::TBuffFileStream f_;
  int64_t limit_;
};

// Str gives a view into the caller's buffer, so an item that ParseRecord skips costs no copy and a
// kept one is copied when assigned to its blob.
class MemoryRecord {
 public:
  MemoryRecord(const char* p, const char* end) : p_(p), end_(end) {}
  bool AtLimit() const { return p_ >= end_; }
  bool PastLimit() const { return false; }  // reads never pass the end
  bool Byte(uint8_t& b) {
    if (p_ >= end_) return false;
    b = static_cast<uint8_t>(*p_++);
    return true;
  }
  int64_t Int() { return ReadPackInt64FromBuff(p_, end_); }
  std::string_view Str() { return ReadStrViewFromBuffWithLenHBin(p_, end_); }

 private:
  const char* p_;
  const char* end_;
};

}  // namespace

// FLoaded turns true only after the whole record has parsed. After an exception Loaded() is false,
// though zones read before the damage may already be filled.
bool TDocDataFields::LoadFromStream(core::TStream& ss, int64_t s_pos, TDocId doc_id,
                                    bool doc_text_str_in_dat, int32_t max_len) {
  FDocTextStrInDat = doc_text_str_in_dat;
  FDocId = doc_id;
  // A fresh Zone also resets decoded and values, or GetFieldStrByNum would go on answering with
  // the previous document's fields.
  for (Zone& z : zones_) z = Zone{};
  FFileName.clear();
  FFilePath.clear();
  FLoaded = false;
  auto damaged = [&](const std::string& what) {
    throw core::CorruptionError("Stored data of document " + std::to_string(doc_id) +
                                " at offset " + std::to_string(s_pos) + ": " + what);
  };
  try {
    if (max_len > 0) {
      // One read of exactly the record's length, no buffer set up per
      // document.
      // A damaged length cannot ask for more than the stream holds.
      int64_t len = max_len;
      // The stream's size is asked only for lengths above 1 MiB. A claimed 5,000,000 bytes at
      // 2,000 bytes before the end becomes 2,000, and an offset past the end gives 0.
      if (len > kKeptRecordBytes) len = std::clamp<int64_t>(ss.Size() - s_pos, 0, len);
      record_.resize(static_cast<size_t>(len));
      const int64_t got = core::ReadStreamAt(ss, s_pos, record_.data(), len);
      MemoryRecord in(record_.data(), record_.data() + got);
      ParseRecord(in, damaged);
      if (record_.capacity() > kKeptRecordBytes) record_ = std::string();
    } else {
      StreamRecord in(ss, s_pos, 32 << 10);
      ParseRecord(in, damaged);
    }
  } catch (const core::CorruptionError& e) {
    // Errors raised by damaged already name the document and pass unchanged; one from the decoding
    // helpers gets the document and offset added.
    if (std::string(e.what()).rfind("Stored data of document", 0) == 0) throw;
    damaged(e.what());
  }
  FLoaded = true;
  return true;
}

template <typename In, typename Damaged>
void TDocDataFields::ParseRecord(In& in, Damaged damaged) {
  if (FFileNameInDat) {
    FFileName = in.Str();
    FFilePath = in.Str();
  }
  for (;;) {
    if (in.AtLimit()) damaged("record runs past its length");
    uint8_t kind = 0;
    if (!in.Byte(kind)) damaged("record without end mark");
    if (kind == 0) break;
    // Only the low 32 bits count, read as signed, so 4294967295 becomes -1 and the zone check
    // below drops the item.
    const int64_t zone = static_cast<int32_t>(in.Int());
    const auto plain_len = static_cast<int32_t>(in.Int());
    auto data = in.Str();
    int32_t zone_shift = -1;
    // Stored plus one: 0 reads as -1 and 8 as 7. It is consumed even for an item that is dropped
    // below, since the next item starts right after it.
    if (kind == kDocText && zone > 0) zone_shift = static_cast<int32_t>(in.Int()) - 1;
    if (in.PastLimit()) damaged("record runs past its length");
    if (zone < 0 || zone >= FZoneCount) continue;
    Zone& z = zones_[static_cast<size_t>(zone)];
    Blob* blob = kind == kDocText     ? &z.text
                 : kind == kDocFields ? &z.fields
                 : kind == kDocShifts ? &z.shifts
                                      : nullptr;
    if (blob == nullptr) continue;
    blob->data = std::move(data);
    blob->plain_len = plain_len;
    if (kind == kDocText && zone > 0) z.shift = zone_shift;
  }
}

void TDocDataFields::SetMainFieldNum(int32_t zgl, int32_t src, int32_t date, int32_t page,
                                     int32_t card, int32_t img_url) {
  FZglNum = zgl;
  FSrcNum = src;
  FDateNum = date;
  FPageNum = page;
  FCardNum = card;
  FImgUrlNum = img_url;
}

const TDocDataFields::Blob* TDocDataFields::Item(int32_t zone, int32_t kind) const {
  if (zone < 0 || zone >= FZoneCount) return nullptr;
  const Zone& z = zones_[static_cast<size_t>(zone)];
  return kind == kDocText ? &z.text : kind == kDocShifts ? &z.shifts : &z.fields;
}

const std::string& TDocDataFields::GetData(int32_t zone, int32_t kind) const {
  const Blob* b = Item(zone, kind);
  return b != nullptr ? b->data : kEmpty;
}

int32_t TDocDataFields::GetRealDataLen(int32_t zone, int32_t kind) const {
  const Blob* b = Item(zone, kind);
  return b != nullptr ? b->plain_len : -1;
}

std::string TDocDataFields::GetRealData(int32_t zone, int32_t kind) const {
  const Blob* b = Item(zone, kind);
  if (b == nullptr || b->plain_len < 0) return {};
  // Equal lengths mean the bytes were stored plain: 500 of 500 are returned as they are, 180 for a
  // plain length of 500 are inflated.
  if (static_cast<size_t>(b->plain_len) == b->data.size()) return b->data;
  try {
    return DecompressString(b->data, b->plain_len);
  } catch (const core::CorruptionError& e) {
    throw core::CorruptionError("Stored data of document " + std::to_string(FDocId) + ", zone " +
                                std::to_string(zone) + ", kind " + std::to_string(kind) + ": " +
                                e.what());
  }
}

int32_t TDocDataFields::GetZoneShift(int32_t zone) const {
  if (zone < 0 || zone >= FZoneCount) return -1;
  return zones_[static_cast<size_t>(zone)].shift;
}

std::unique_ptr<TDocShifts> TDocDataFields::GetDocShift(int32_t zone) const {
  return std::make_unique<TDocShifts>(GetRealData(zone, kDocShifts));
}

// The first call for a zone splits all its fields into a list indexed by field number; later calls
// only index it. If decoding throws, decoded stays false and the next call tries again.
std::string TDocDataFields::GetFieldStrByNum(int32_t zone, int32_t fnum) {
  if (fnum < 0 || zone < 0 || zone >= FZoneCount) return {};
  Zone& z = zones_[static_cast<size_t>(zone)];
  if (!z.decoded) {
    z.values.clear();
    if (z.fields.plain_len > 0) {
      for (auto& [num, value] : DecodeDataFields(GetRealData(zone, kDocFields))) {
        if (num < 0) continue;
        // Fields 2 and 5 give a list of six with empty strings at 0, 1, 3 and 4; a repeated number
        // keeps its last value.
        if (static_cast<size_t>(num) >= z.values.size())
          z.values.resize(static_cast<size_t>(num) + 1);
        z.values[static_cast<size_t>(num)] = std::move(value);
      }
    }
    z.decoded = true;
  }
  return static_cast<size_t>(fnum) < z.values.size() ? z.values[static_cast<size_t>(fnum)]
                                                     : std::string();
}

std::string TDocDataFields::GetFieldStrByName(int32_t zone, const std::string& field_name) {
  if (FFieldName2Id == nullptr) return {};
  const int i = FFieldName2Id->IndexOf(field_name);
  if (i < 0) return {};
  return GetFieldStrByNum(zone, static_cast<int32_t>(FFieldName2Id->Objects(i)));
}

std::string TDocDataFields::GetDataWithChangeFieldNumOnUnion(
    int32_t zone, int32_t kind, const std::vector<int32_t>& old_data_fields_map,
    int32_t& new_len) const {
  new_len = -1;
  if (GetRealDataLen(zone, kind) < 0) return {};
  std::vector<std::pair<int32_t, std::string>> renumbered;
  for (auto& [num, value] : DecodeDataFields(GetRealData(zone, kind))) {
    if (num < 1) continue;
    // Source numbers start at 1: with a map of {4, 9}, field 2 becomes 9 and field 3 is refused.
    if (static_cast<size_t>(num) > old_data_fields_map.size())
      throw core::CorruptionError("Data field " + std::to_string(num) + " of document " +
                                  std::to_string(FDocId) +
                                  " has no entry in the renumbering map of " +
                                  std::to_string(old_data_fields_map.size()) + " fields");
    renumbered.emplace_back(old_data_fields_map[static_cast<size_t>(num) - 1], std::move(value));
  }
  const std::string plain = EncodeDataFields(renumbered);
  // Readers tell deflated data by its length differing from the plain one, so new_len has to be
  // stored beside the returned bytes.
  new_len = static_cast<int32_t>(plain.size());
  return CompressIfShorter(plain);
}

}  // namespace idx
