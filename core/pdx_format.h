// Layout of a Paradox table (".DB") as the table reader uses it.
//
//   0      88-byte file header TPxHeader (little-endian)
//   88     32-byte data header TPxDataHeader, only when FileVersionID >= 5
//   S      field area (S = 0x58 below version 5, 0x78 from 5 on):
//            NumFields x {FType u8, FSize u8}
//            4-byte table-name pointer, NumFields x 4-byte name pointers
//            table name area: 79 bytes (version < 12) or 261 (12 and above)
//            NumFields zero-terminated field names
//            (unencrypted tables) NumFields x 2 field numbers,
//            the sort-order id, zero-terminated
//   HeaderSize + (n-1) * MaxTableSize * 1024: data block n (from 1):
//            {NextBlock u16, BlockNumber u16, AddDataSize i16},
//            then AddDataSize / RecordSize + 1 records of RecordSize bytes
//
// Numeric fields are stored most significant byte first with the top bit
// inverted; a blob field ends in a 10-byte reference {FileLoc u32,
// Length u32, ModCnt u16} into the ".MB" file.
//
// Decoders check every field against the bytes that remain.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace core {

// Paradox field types.
inline constexpr uint8_t pxfAlpha = 1;
inline constexpr uint8_t pxfDate = 2;
inline constexpr uint8_t pxfShort = 3;
inline constexpr uint8_t pxfLong = 4;
inline constexpr uint8_t pxfCurrency = 5;
inline constexpr uint8_t pxfNumber = 6;
inline constexpr uint8_t pxfLogical = 9;
inline constexpr uint8_t pxfMemoBLOb = 12;
inline constexpr uint8_t pxfBLOb = 13;
inline constexpr uint8_t pxfFmtMemoBLOb = 14;
inline constexpr uint8_t pxfOLE = 15;
inline constexpr uint8_t pxfGraphic = 16;
inline constexpr uint8_t pxfTime = 20;
inline constexpr uint8_t pxfTimestamp = 21;
inline constexpr uint8_t pxfAutoInc = 22;
inline constexpr uint8_t pxfBCD = 23;
inline constexpr uint8_t pxfBytes = 24;

inline constexpr size_t kPxHeaderSize = 88;
inline constexpr size_t kPxDataHeaderSize = 32;
inline constexpr size_t kPxDataBlockHeaderSize = 6;
inline constexpr size_t kPxBlobRefSize = 10;

struct TPxHeader {
  uint16_t RecordSize = 0;
  uint16_t HeaderSize = 0;
  uint8_t FileType = 0;
  uint8_t MaxTableSize = 0;
  int32_t NumRecords = 0;
  uint16_t NextBlock = 0;
  uint16_t FileBlocks = 0;
  uint16_t FirstBlock = 0;
  uint16_t LastBlock = 0;
  uint16_t NumFields = 0;
  uint16_t PrimaryKeyFields = 0;
  uint32_t Encryption1 = 0;
  uint8_t SortOrder = 0;
  uint8_t FileVersionID = 0;
  uint32_t AutoInc = 0;
};

struct TPxDataHeader {
  uint16_t FileVersionID = 0;
  uint16_t FileVersionID2 = 0;
  uint32_t Encryption2 = 0;
  uint32_t FileUpdateTime = 0;
  uint16_t HiFieldID = 0;
  uint16_t HiFieldIDInfo = 0;
  uint16_t SometimesNumFields = 0;
  uint16_t DosGlobalCodePage = 0;
  uint16_t ChangeCount4 = 0;
};

struct TDataBlock {
  uint16_t NextBlock = 0;
  uint16_t BlockNumber = 0;
  int16_t AddDataSize = 0;
};

struct TPxBlob {
  uint32_t FileLoc = 0;
  uint32_t Length = 0;
  uint16_t ModCnt = 0;
};

// Decoders; p must hold at least the record's size (callers check).
TPxHeader DecodePxHeader(const char* p);
TPxDataHeader DecodePxDataHeader(const char* p);
TDataBlock DecodeDataBlock(const char* p);
TPxBlob DecodePxBlob(const char* p);

// One language driver: name, sort order, code page, sort-order id.
struct TPdxLang {
  const char* Name;
  uint8_t SortOrder;
  uint16_t CodePage;
  const char* SortOrderID;
};
inline constexpr int kPdxLangCount = 118;
// Entry by index from 1 to kPdxLangCount.
const TPdxLang& PdxLang(int index);

}  // namespace core
