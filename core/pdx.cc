#include "core/pdx.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/code_page.h"
#include "core/coding.h"
#include "core/cp1251.h"
#include "core/file_util.h"

namespace core {
namespace {

bool IsNumericKind(uint8_t t) {
  switch (t) {
    case pxfDate:
    case pxfShort:
    case pxfLong:
    case pxfCurrency:
    case pxfNumber:
    case pxfTime:
    case pxfTimestamp:
    case pxfAutoInc:
      return true;
    default:
      return false;
  }
}

TPdxFieldKind KindOf(uint8_t t) {
  switch (t) {
    case pxfAlpha:
      return TPdxFieldKind::fkString;
    case pxfDate:
      return TPdxFieldKind::fkDate;
    case pxfShort:
      return TPdxFieldKind::fkSmallint;
    case pxfLong:
      return TPdxFieldKind::fkInteger;
    case pxfCurrency:
      return TPdxFieldKind::fkCurrency;
    case pxfNumber:
      return TPdxFieldKind::fkFloat;
    case pxfLogical:
      return TPdxFieldKind::fkBoolean;
    case pxfMemoBLOb:
      return TPdxFieldKind::fkMemo;
    case pxfBLOb:
      return TPdxFieldKind::fkBlob;
    case pxfFmtMemoBLOb:
      return TPdxFieldKind::fkFmtMemo;
    case pxfOLE:
      return TPdxFieldKind::fkOle;
    case pxfGraphic:
      return TPdxFieldKind::fkGraphic;
    case pxfTime:
      return TPdxFieldKind::fkTime;
    case pxfTimestamp:
      return TPdxFieldKind::fkDateTime;
    case pxfAutoInc:
      return TPdxFieldKind::fkAutoInc;
    case pxfBCD:
      return TPdxFieldKind::fkBCD;
    case pxfBytes:
      return TPdxFieldKind::fkBytes;
    default:
      return TPdxFieldKind::fkNone;
  }
}

bool HasDefinedSize(uint8_t t) {
  return t == pxfAlpha || t == pxfMemoBLOb || t == pxfBLOb || t == pxfFmtMemoBLOb || t == pxfOLE ||
         t == pxfGraphic;
}

}  // namespace

TPdx::TPdx() : FCodePage(GetCodePage()) {}

TPdx::~TPdx() { Close(); }

void TPdx::SetTableName(const std::string& name) {
  if (name == FTableName) return;
  if (FIsOpen) Close();
  FTableName = name;
}

void TPdx::Damaged(const std::string& what) const {
  throw EParadoxError("\"" + FTableName + "\" - damaged table: " + what);
}

void TPdx::Open() {
  if (FIsOpen) return;
  Convert866To1251 = false;
  if (FTableName.empty()) throw EParadoxError("TableName is not set");
  try {
    TMemoryStream ms;
    ms.LoadFromFile(FTableName);
    FStream = std::move(ms.MutableData());
  } catch (const std::exception& e) {
    throw EParadoxError("Unable to open database \"" + FTableName + "\" - " + e.what());
  }
  try {
    if (FStream.size() < kPxHeaderSize)
      throw EParadoxError("\"" + FTableName + "\" - is not .DB data file");
    FPxHeader = DecodePxHeader(FStream.data());
    if (FPxHeader.FileType != 0 && FPxHeader.FileType != 2)
      throw EParadoxError("\"" + FTableName + "\" - is not .DB data file");
    FPxDataHeader = TPxDataHeader();
    if (FPxHeader.FileVersionID >= 5) {
      if (FStream.size() < kPxHeaderSize + kPxDataHeaderSize) Damaged("header cut short");
      FPxDataHeader = DecodePxDataHeader(FStream.data() + kPxHeaderSize);
      FEncrypted = FPxDataHeader.Encryption2 != 0;
    } else {
      FEncrypted = FPxHeader.Encryption1 != 0;
    }
    // Records of an encrypted table cannot be read without the key; such a
    // table is refused rather than read as garbage.
    if (FEncrypted)
      throw EParadoxError("\"" + FTableName + "\" - encrypted tables are not supported");
    if (FPxHeader.RecordSize == 0) Damaged("record size 0");
    if (FPxHeader.MaxTableSize == 0) Damaged("block size 0");
    if (FPxHeader.HeaderSize > FStream.size()) Damaged("header size past the end of the file");
    if (FPxHeader.NumRecords < 0) Damaged("negative record count");

    // The blob file: ".mb" first, then ".MB"; absent means no blob values.
    for (const char* ext : {".mb", ".MB"}) {
      const std::string name = ChangeFileExt(FTableName, ext);
      if (!FileExists(name)) continue;
      try {
        FBlobStream = std::make_unique<TFileStream>(name, fmOpenRead | fmShareDenyWrite);
        blob_size_ = FBlobStream->Size();
        break;
      } catch (const std::exception&) {
        FBlobStream.reset();
      }
    }

    ReadFieldArea();
    FLanguageID = DetectLanguage();
    Convert866To1251 = FUse866ConvertSet && FLanguageID != 0 &&
                       PdxLang(FLanguageID).CodePage == 866 && FCodePage == "CP1251";

    const size_t block_size = static_cast<size_t>(FPxHeader.MaxTableSize) * 1024;
    DataBlocks.clear();
    DataBlocks.reserve(FPxHeader.FileBlocks);
    for (size_t n = 1; n <= FPxHeader.FileBlocks; ++n) {
      const size_t at = FPxHeader.HeaderSize + (n - 1) * block_size;
      if (at + kPxDataBlockHeaderSize > FStream.size())
        Damaged("block " + std::to_string(n) + " lies past the end of the file");
      DataBlocks.push_back(DecodeDataBlock(FStream.data() + at));
    }
  } catch (...) {
    Close();
    throw;
  }
  chain_.clear();
  chain_visited_.assign(FPxHeader.FileBlocks, false);
  chain_records_ = 0;
  chain_next_ = FPxHeader.FirstBlock;
  FIsOpen = true;
  FCursor = 0;
  First();
}

void TPdx::ReadFieldArea() {
  const size_t end = FStream.size();
  const uint16_t nf = FPxHeader.NumFields;
  size_t p = FPxHeader.FileVersionID >= 5 ? 0x78 : 0x58;
  if (p + nf * 2u > end) Damaged("field descriptors past the end of the file");
  FPxFields.clear();
  int32_t offset = 0;
  for (uint16_t i = 0; i < nf; ++i) {
    TPdxField f;
    f.FType = static_cast<uint8_t>(FStream[p + i * 2]);
    f.FSize = static_cast<uint8_t>(FStream[p + i * 2 + 1]);
    f.Offset = offset;
    f.Kind = KindOf(f.FType);
    f.Size = HasDefinedSize(f.FType) ? f.FSize : 0;
    offset += f.FSize;
    FPxFields.push_back(f);
  }
  if (offset > FPxHeader.RecordSize) Damaged("fields wider than the record");
  p += nf * 2u + 4 + nf * 4u + (FPxHeader.FileVersionID >= 12 ? 261 : 79);
  auto read_z = [&](const char* what) {
    if (p > end) Damaged(std::string(what) + " past the end of the file");
    const size_t z = FStream.find('\0', p);
    if (z == std::string::npos) Damaged(std::string(what) + " not terminated");
    std::string s = FStream.substr(p, z - p);
    p = z + 1;
    return s;
  };
  for (auto& f : FPxFields) f.Name = read_z("field name");
  p += nf * 2u;  // field numbers
  FSortOrderID = read_z("sort-order id");
}

int TPdx::DetectLanguage() const {
  for (int i = 1; i <= kPdxLangCount; ++i) {
    const TPdxLang& l = PdxLang(i);
    if (l.SortOrder != FPxHeader.SortOrder) continue;
    if (FPxHeader.FileVersionID < 5) return i;
    if (l.CodePage == FPxDataHeader.DosGlobalCodePage && FSortOrderID == l.SortOrderID) return i;
  }
  return 0;
}

void TPdx::Close() {
  FIsOpen = false;
  FStream.clear();
  FStream.shrink_to_fit();
  FBlobStream.reset();
  blob_size_ = 0;
  FPxFields.clear();
  DataBlocks.clear();
  chain_.clear();
  FLanguageID = 0;
  record_ = {};
  rec_index_ = 0;
  FCursor = 0;
  eof_ = bof_ = true;
}

size_t TPdx::RecordOffset(int32_t recno) {
  // Extend the walked chain until it covers recno.
  const size_t block_size = static_cast<size_t>(FPxHeader.MaxTableSize) * 1024;
  const int32_t rs = FPxHeader.RecordSize;
  while (chain_records_ < recno) {
    const int32_t n = chain_next_;
    // A block met twice means the chain loops.
    if (n <= 0 || n > FPxHeader.FileBlocks || chain_visited_[n - 1])
      throw EParadoxError("Block " + std::to_string(n) + " read error");
    chain_visited_[n - 1] = true;
    const TDataBlock& b = DataBlocks[n - 1];
    const int32_t count = std::max(b.AddDataSize / rs + 1, 0);
    if (kPxDataBlockHeaderSize + static_cast<size_t>(count) * rs > block_size)
      throw EParadoxError("Block " + std::to_string(n) + " read error");
    chain_.push_back({n, chain_records_, count});
    chain_records_ += count;
    chain_next_ = b.NextBlock;
  }
  auto it = std::upper_bound(chain_.begin(), chain_.end(), recno - 1,
                             [](int32_t r, const ChainEntry& e) { return r < e.first_record; });
  const ChainEntry& e = *(it - 1);
  // Records are read from the block's own place in the file: the word after
  // NextBlock names the previous block, which equals n-1 only for tables
  // whose blocks were never reordered.
  const size_t at = FPxHeader.HeaderSize + (e.block - 1) * block_size + kPxDataBlockHeaderSize +
                    static_cast<size_t>(recno - e.first_record - 1) * rs;
  if (at + rs > FStream.size())
    throw EParadoxError("Block " + std::to_string(e.block) + " read error");
  return at;
}

TPdx::TGetResult TPdx::GetRecord(TGetMode mode, bool DoCheck) {
  const int32_t count = FPxHeader.NumRecords;
  TGetResult result = TGetResult::grOK;
  switch (mode) {
    case TGetMode::gmNext:
      if (FCursor >= count)
        result = TGetResult::grEOF;
      else
        ++FCursor;
      break;
    case TGetMode::gmPrior:
      if (FCursor <= 1)
        result = TGetResult::grBOF;
      else
        --FCursor;
      break;
    case TGetMode::gmCurrent:
      if (FCursor < 1 || FCursor > count) result = TGetResult::grError;
      break;
  }
  if (result == TGetResult::grOK) {
    const size_t at = RecordOffset(FCursor);
    rec_index_ = FCursor;
    record_ = std::string_view(FStream).substr(at, FPxHeader.RecordSize);
  } else if (result == TGetResult::grError && DoCheck) {
    throw EDatabaseError("Error in GetRecord()");
  }
  return result;
}

void TPdx::First() {
  if (!FIsOpen) return;
  FCursor = 0;
  bof_ = true;
  eof_ = GetRecord(TGetMode::gmNext, false) != TGetResult::grOK;
  if (eof_) {
    record_ = {};
    rec_index_ = 0;
  }
}

void TPdx::Next() {
  if (!FIsOpen || eof_) return;
  if (GetRecord(TGetMode::gmNext, false) == TGetResult::grOK) {
    bof_ = false;
  } else {
    eof_ = true;
  }
}

void TPdx::Prior() {
  if (!FIsOpen || bof_) return;
  if (GetRecord(TGetMode::gmPrior, false) == TGetResult::grOK) {
    eof_ = false;
  } else {
    bof_ = true;
  }
}

void TPdx::Last() {
  if (!FIsOpen) return;
  FCursor = FPxHeader.NumRecords + 1;
  eof_ = true;
  bof_ = GetRecord(TGetMode::gmPrior, false) != TGetResult::grOK;
  if (bof_) {
    record_ = {};
    rec_index_ = 0;
  }
}

void TPdx::SetRecNo(int32_t Value) {
  if (!FIsOpen || Value < 1 || Value > FPxHeader.NumRecords) return;
  FCursor = Value;
  (void)GetRecord(TGetMode::gmCurrent, true);
  eof_ = bof_ = false;
}

const TPdxField* TPdx::FindField(std::string_view name) const {
  const std::string upper = AnsiUpperCaseN(name);
  for (const auto& f : FPxFields)
    if (AnsiUpperCaseN(f.Name) == upper) return &f;
  return nullptr;
}

const TPdxField& TPdx::FieldByName(std::string_view name) const {
  const TPdxField* f = FindField(name);
  if (f == nullptr) throw EDatabaseError("Field '" + std::string(name) + "' not found");
  return *f;
}

std::string_view TPdx::FieldBytes(const TPdxField& f) const {
  if (record_.empty()) return {};
  return record_.substr(f.Offset, f.FSize);
}

std::string TPdx::EncodingField(const TPdxField& f, std::string_view raw) const {
  if (FOnEncode) return FOnEncode(*this, f, raw);
  if (FLanguageID == 0) return std::string(raw);
  switch (PdxLang(FLanguageID).CodePage) {
    case 1251:
      if (FCodePage == "UTF-8") return Encoding(TEncoding::CP1251, TEncoding::UTF8, raw);
      if (FCodePage == "KOI8R") return Encoding(TEncoding::CP1251, TEncoding::KOI8R, raw);
      return std::string(raw);
    case 866:
      if (FCodePage == "UTF-8") return Encoding(TEncoding::CP866, TEncoding::UTF8, raw);
      if (FCodePage == "KOI8R") return Encoding(TEncoding::CP866, TEncoding::KOI8R, raw);
      if (FCodePage == "CP1251") return Encoding(TEncoding::CP866, TEncoding::CP1251, raw);
      return std::string(raw);
    default:
      return std::string(raw);
  }
}

bool TPdx::GetFieldData(const TPdxField& Field, std::string* Buffer) const {
  const std::string_view bytes = FieldBytes(Field);
  if (bytes.size() != Field.FSize || bytes.empty()) return false;
  if (Field.FType == pxfAlpha) {
    const std::string_view raw = bytes.substr(0, std::min(bytes.find('\0'), bytes.size()));
    *Buffer = Convert866To1251 ? Decode866To1251(raw) : EncodingField(Field, raw);
    return true;
  }
  if (Field.FType == pxfLogical) {
    // Stored like the numeric kinds (top bit flipped): 0x81 is true, 0x80
    // false and 0 blank, as Paradox itself and pxlib write them.
    const bool v = static_cast<unsigned char>(bytes[0]) == 0x81;
    Buffer->assign(2, v ? '\xFF' : '\0');
    return true;
  }
  if (!IsNumericKind(Field.FType)) return false;
  if (bytes.find_first_not_of('\0') == std::string_view::npos) return false;  // null
  // Stored most significant byte first with the top bit flipped.
  std::string v(bytes.rbegin(), bytes.rend());
  const bool is_float =
      Field.FType == pxfNumber || Field.FType == pxfCurrency || Field.FType == pxfTimestamp;
  if (is_float && (static_cast<unsigned char>(v.back()) & 0x80) == 0) {
    // Negative floating values are stored with every bit inverted.
    for (char& c : v) c = static_cast<char>(~c);
  } else {
    v.back() = static_cast<char>(v.back() ^ 0x80);
  }
  *Buffer = std::move(v);
  return true;
}

bool TPdx::IsNull(std::string_view name) const {
  const TPdxField& f = FieldByName(name);
  if (!IsNumericKind(f.FType)) return false;
  const std::string_view bytes = FieldBytes(f);
  return bytes.find_first_not_of('\0') == std::string_view::npos;
}

int64_t TPdx::AsInteger(std::string_view name) const {
  const TPdxField& f = FieldByName(name);
  std::string v;
  if (!GetFieldData(f, &v)) return 0;
  switch (f.FType) {
    case pxfShort:
      return static_cast<int16_t>(DecodeFixed16(v.data()));
    case pxfDate:
    case pxfLong:
    case pxfAutoInc:
    case pxfTime:
      return static_cast<int32_t>(DecodeFixed32(v.data()));
    case pxfNumber:
    case pxfCurrency:
    case pxfTimestamp: {
      // Any double is a legal stored value; one outside int64_t (or NaN)
      // has no integer to give, and casting it would be undefined.
      const double d = DecodeFloat64(v.data());
      if (!(d >= -0x1p63 && d < 0x1p63)) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.15g", d);
        throw ConvertError("'" + std::string(buf) + "' is not a valid integer value");
      }
      return static_cast<int64_t>(d);
    }
    case pxfLogical:
      return v[0] != 0 ? 1 : 0;
    case pxfAlpha: {
      int64_t r = 0;
      try {
        r = std::stoll(v);
      } catch (...) {
        throw ConvertError("'" + v + "' is not a valid integer value");
      }
      return r;
    }
    default:
      return 0;
  }
}

double TPdx::AsFloat(std::string_view name) const {
  const TPdxField& f = FieldByName(name);
  std::string v;
  if (!GetFieldData(f, &v)) return 0;
  if (f.FType == pxfNumber || f.FType == pxfCurrency || f.FType == pxfTimestamp)
    return DecodeFloat64(v.data());
  return static_cast<double>(AsInteger(name));
}

std::string TPdx::AsString(std::string_view name) const {
  const TPdxField& f = FieldByName(name);
  std::string v;
  if (f.FType == pxfAlpha) return GetFieldData(f, &v) ? v : std::string();
  if (f.FType == pxfLogical) return AsBoolean(name) ? "True" : "False";
  if (f.FType == pxfMemoBLOb || f.FType == pxfFmtMemoBLOb) {
    auto s = CreateBlobStream(f, TBlobStreamMode::bmRead);
    return s->Data();
  }
  if (!GetFieldData(f, &v)) return {};
  if (f.FType == pxfNumber || f.FType == pxfCurrency || f.FType == pxfTimestamp) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", DecodeFloat64(v.data()));
    return buf;
  }
  return std::to_string(AsInteger(name));
}

bool TPdx::AsBoolean(std::string_view name) const {
  const TPdxField& f = FieldByName(name);
  std::string v;
  if (!GetFieldData(f, &v)) return false;
  if (f.FType == pxfLogical) return v[0] != 0;
  return AsInteger(name) != 0;
}

std::unique_ptr<TMemoryStream> TPdx::CreateBlobStream(const TPdxField& Field,
                                                      TBlobStreamMode Mode) const {
  auto ms = std::make_unique<TMemoryStream>();
  if (Mode != TBlobStreamMode::bmRead) return ms;
  const std::string_view bytes = FieldBytes(Field);
  if (bytes.size() < kPxBlobRefSize || bytes.size() != Field.FSize) return ms;
  const TPxBlob ref = DecodePxBlob(bytes.data() + bytes.size() - kPxBlobRefSize);
  if (ref.Length == 0) return ms;
  std::string data;
  if (ref.Length <= bytes.size() - kPxBlobRefSize) {
    data.assign(bytes.substr(0, ref.Length));
  } else {
    if (!FBlobStream) return ms;
    const std::string blob_name = FBlobStream->FileName();
    auto outside = [&]() {
      throw EParadoxError("\"" + blob_name + "\" - damaged blob file: blob at " +
                          std::to_string(ref.FileLoc) + " lies outside the file");
    };
    const uint32_t idx = ref.FileLoc & 0xFF;
    const int64_t loc = ref.FileLoc & 0xFFFFFF00u;
    int64_t start;
    if (idx == 0xFF) {
      start = loc + 9;
    } else {
      const int64_t entry = loc + 12 + static_cast<int64_t>(idx) * 5;
      if (entry + 5 > blob_size_) outside();
      unsigned char e[5];
      FBlobStream->Seek(entry, TSeekOrigin::soBeginning);
      FBlobStream->ReadBuffer(e, 5);
      start = loc + static_cast<int64_t>(e[0]) * 16;
    }
    if (start + static_cast<int64_t>(ref.Length) > blob_size_) outside();
    data.resize(ref.Length);
    FBlobStream->Seek(start, TSeekOrigin::soBeginning);
    FBlobStream->ReadBuffer(data.data(), ref.Length);
  }
  if (Field.FType == pxfMemoBLOb && FEncodingMemo) data = EncodingField(Field, data);
  ms->WriteString(data);
  ms->Seek(0, TSeekOrigin::soBeginning);
  return ms;
}

std::string TPdx::Language() const {
  if (FLanguageID < 1 || FLanguageID > kPdxLangCount) return {};
  return PdxLang(FLanguageID).Name;
}

void TPdx::SetLanguage(const std::string& value) {
  if (!FIsOpen) {
    FLanguageID = 0;
    return;
  }
  for (int i = 1; i <= kPdxLangCount; ++i) {
    if (value == PdxLang(i).Name) {
      FLanguageID = i;
      return;
    }
  }
}

}  // namespace core
