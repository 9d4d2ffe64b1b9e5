/*
 * Turns raw bytes of a Paradox table into plain structs and holds the table of language drivers.
 * Each decoder copies values from fixed byte offsets into a struct returned by value, so the
 * result keeps no pointer into the caller's buffer. Nothing here checks a length or judges a
 * value: sizes, counts and block numbers come out exactly as stored, and the caller must
 * range-check them before using them as offsets. The file header has to be decoded first, because
 * its version and sizes decide where the other structures lie. The decoders share no state, and
 * the driver table is constant.
 */
#include "core/pdx_format.h"

#include "core/coding.h"

namespace core {
namespace {

// Position is meaningful: the trailing number on each row is the index PdxLang takes, so inserting
// or reordering rows renumbers every later driver. No single column identifies a row. Rows 12 and
// 14 share sort order 0x27 and code page 1252 and differ only in name and sort-order id, while
// rows 72 and 108 agree in all but the name, so a search on the other three columns meets row 72
// first when scanning upward. With fewer rows than kPdxLangCount, the remainder would be
// zero-filled with null strings.
constexpr TPdxLang PdxLangTable[kPdxLangCount] = {
    {"Access General", 0xA1, 1252, "ACCGEN"},         // 1
    {"Access Greece", 0x35, 1253, "ACCGREEK"},        // 2
    {"Access Japanese", 0x31, 932, "ACCJAPAN"},       // 3
    {"Access Nord/Danish", 0x3A, 1251, "ACCNRDAN"},   // 4
    {"Access Swed/Finnish", 0x4E, 1252, "ACCSWFIN"},  // 5
    {"'ascii' ANSI", 0x4C, 1252, "DBWINUS0"},         // 6
    {"Borland ANSI Arabic", 0x3F, 1256, "BLWINAR0"},  // 7
    {"Borland DAN Latin-1", 0x14, 1252, "BLLT1DA0"},  // 8
    {"Borland DEU Latin-1", 0x18, 1252, "BLLT1DE0"},  // 9
    {"Borland ENG Latin-1", 0x2F, 1252, "BLLT1UK0"},  // 10
    {"Borland ENU Latin-1", 0x37, 1252, "BLLT1US0"},  // 11
    {"Borland ESP Latin-1", 0x27, 1252, "BLLT1ES0"},  // 12
    {"Borland FIN Latin-1", 0x1E, 1252, "BLLT1FI0"},  // 13
    {"Borland FRA Latin-1", 0x27, 1252, "BLLT1FR0"},  // 14
    {"Borland FRC Latin-1", 0x13, 1252, "BLLT1CA0"},  // 15
    {"Borland ISL Latin-1", 0x2B, 1252, "BLLT1IS0"},  // 16
    {"Borland ITA Latin-1", 0x2C, 1252, "BLLT1IT0"},  // 17
    {"Borland NLD Latin-1", 0x29, 1252, "BLLT1NL0"},  // 18
    {"Borland NOR Latin-1", 0x2C, 1252, "BLLT1NO0"},  // 19
    {"Borland PTG Latin-1", 0x33, 1252, "BLLT1PT0"},  // 20
    {"Borland SVE Latin-1", 0x38, 1252, "BLLT1SV0"},  // 21
    {"DB2 SQL ANSI DEU", 0x05, 1252, "db2andeu"},     // 22
    {"dBASE BUL 868", 0xB5, 868, "BGDB868"},          // 23
    {"dBASE CHS cp936", 0xE9, 936, "DB936CN0"},       // 24
    {"dBASE CHT cp950", 0xFF, 950, "DB950TW0"},       // 25
    {"dBASE CSY cp852", 0xF2, 852, "DB852CZ0"},       // 26
    {"dBASE CSY cp867", 0xF8, 867, "DB867CZ0"},       // 27
    {"dBASE DAN cp865", 0xDE, 865, "DB865DA0"},       // 28
    {"dBASE DEU cp437", 0xDD, 437, "DB437DE0"},       // 29
    {"dBASE DEU cp850", 0xDC, 850, "DB850DE0"},       // 30
    {"dBASE ELL GR437", 0x6D, 737, "db437gr0"},       // 31
    {"dBASE ENG cp437", 0xF4, 437, "DB437UK0"},       // 32
    {"dBASE ENG cp850", 0xF3, 850, "DB850UK0"},       // 33
    {"dBASE ENU cp437", 0xFC, 437, "DB437US0"},       // 34
    {"dBASE ENU cp850", 0xFB, 850, "DB850US0"},       // 35
    {"dBASE ESP cp437", 0xED, 437, "DB437ES1"},       // 36
    {"dBASE ESP cp850", 0xEB, 850, "DB850ES0"},       // 37
    {"dBASE FIN cp437", 0xE3, 437, "DB437FI0"},       // 38
    {"dBASE FRA cp437", 0xEC, 437, "DB437FR0"},       // 39
    {"dBASE FRA cp850", 0xEB, 850, "DB850FR0"},       // 40
    {"dBASE FRC cp850", 0xDC, 850, "DB850CF0"},       // 41
    {"dBASE FRC cp863", 0xE1, 863, "DB863CF1"},       // 42
    {"dBASE HUN cp852", 0x94, 852, "db852hdc"},       // 43
    {"dBASE ITA cp437", 0xF1, 437, "DB437IT0"},       // 44
    {"dBASE ITA cp850", 0xF1, 850, "DB850IT1"},       // 45
    {"dBASE JPN cp932", 0xEE, 932, "DB932JP0"},       // 46
    {"dBASE JPN Dic932", 0xEF, 932, "DB932JP1"},      // 47
    {"dBASE KOR cp949", 0xF6, 949, "DB949KO0"},       // 48
    {"dBASE NLD cp437", 0xEE, 437, "DB437NL0"},       // 49
    {"dBASE NLD cp850", 0xED, 850, "DB850NL0"},       // 50
    {"dBASE NOR cp865", 0xF6, 865, "DB865NO0"},       // 51
    {"dBASE PLK cp852", 0x74, 852, "db852po0"},       // 52
    {"dBASE PTB cp850", 0xF7, 850, "DB850PT0"},       // 53
    {"dBASE PTG cp860", 0xF8, 860, "DB860PT0"},       // 54
    {"dBASE RUS cp866", 0x81, 866, "db866ru0"},       // 55
    {"dBASE SLO cp852", 0x74, 852, "db852sl0"},       // 56
    {"dBASE SVE cp437", 0xFD, 437, "DB437SV0"},       // 57
    {"dBASE SVE cp850", 0xFD, 850, "DB850SV1"},       // 58
    {"dBASE THA cp874", 0x75, 874, "db874th0"},       // 59
    {"dBASE TRK cp857", 0x00, 857, "DB857TR0"},       // 60
    {"FoxPro Czech 1250", 0x78, 1250, "FOXCZWIN"},    // 61
    {"FoxPro Czech DOS895", 0x30, 895, "FOXCZ895"},   // 62
    {"FoxPro German 1252", 0x64, 1252, "FOXDEWIN"},   // 63
    {"FoxPro German 437", 0x14, 437, "FOXDE437"},     // 64
    {"FoxPro Nordic 1252", 0x78, 1252, "FOXNOWIN"},   // 65
    {"FoxPro Nordic 437", 0x28, 437, "FOXNO437"},     // 66
    {"FoxPro Nordic 850", 0x27, 850, "FOXNO850"},     // 67
    {"Hebrew dBASE", 0x23, 862, "dbHebrew"},          // 68
    {"MSSQL ANSI Greek", 0x7A, 1253, "MSSGRWIN"},     // 69
    {"Oracle SQL WE850", 0x1B, 850, "ORAWE850"},      // 70
    {"Paradox ANSI HEBREW", 0x4C, 1255, "ANHEBREW"},  // 71
    {"Paradox 'ascii'", 0x00, 437, "ascii"},          // 72
    {"Paradox BUL 868", 0x47, 868, "BULGARIA"},       // 73
    {"Paradox China 936", 0x03, 936, "china"},        // 74
    {"Paradox Cyrr 866", 0xC0, 866, "cyrr"},          // 75
    {"Paradox Czech 852", 0x0D, 852, "czech"},        // 76
    {"Paradox Czech 867", 0xE2, 867, "cskamen"},      // 77
    {"Paradox ESP 437", 0x16, 437, "SPANISH"},        // 78
    {"Paradox Greek GR437", 0x4A, 737, "grcp437"},    // 79
    {"Paradox 'hebrew'", 0x7D, 862, "hebrew"},        // 80
    {"Paradox Hun 852 DC", 0xB1, 852, "hun852dc"},    // 81
    {"Paradox 'intl'", 0xB7, 437, "intl"},            // 82
    {"Paradox 'intl' 850", 0x54, 850, "intl850"},     // 83
    {"Paradox ISL 861", 0xD0, 861, "iceland"},        // 84
    {"Paradox 'japan'", 0x0A, 932, "japan"},          // 85
    {"Paradox Korea 949", 0x12, 949, "korea"},        // 86
    {"Paradox 'nordan'", 0x82, 865, "nordan"},        // 87
    {"Paradox 'nordan40'", 0xE6, 865, "nordan40"},    // 88
    {"Paradox Polish 852", 0x8F, 852, "polish"},      // 89
    {"Paradox Slovene 852", 0xFC, 852, "slovene"},    // 90
    {"Paradox 'swedfin'", 0xF0, 437, "swedfin"},      // 91
    {"Paradox Taiwan 950", 0x84, 950, "taiwan"},      // 92
    {"Paradox Thai 874", 0xA6, 874, "thai"},          // 93
    {"Paradox 'turk'", 0xC6, 857, "turk"},            // 94
    {"Pdox ANSI Bulgaria", 0xE6, 1251, "BGPD1251"},   // 95
    {"Pdox ANSI Cyrillic", 0x8F, 1251, "ancyrr"},     // 96
    {"Pdox ANSI Czech", 0xDC, 1250, "anczech"},       // 97
    {"Pdox ANSI Greek", 0x0E, 1253, "angreek1"},      // 98
    {"Pdox ANSI Hun. DC", 0xE1, 1250, "anhundc"},     // 99
    {"Pdox ANSI Intl", 0x62, 1252, "ANSIINTL"},       // 100
    {"Pdox ANSI Intl850", 0x11, 1252, "ANSII850"},    // 101
    {"Pdox ANSI Nordan4", 0x4E, 1252, "ANSINOR4"},    // 102
    {"Pdox ANSI Polish", 0x5E, 1250, "anpolish"},     // 103
    {"Pdox ANSI Slovene", 0x6F, 1250, "ansislov"},    // 104
    {"Pdox ANSI Spanish", 0x5D, 1252, "ANSISPAN"},    // 105
    {"Pdox ANSI Swedfin", 0x69, 1252, "ANSISWFN"},    // 106
    {"Pdox ANSI Turkish", 0xD5, 1254, "ANTURK"},      // 107
    {"Pdox 'ascii' Japan", 0x00, 437, "ascii"},       // 108
    {"pdx ANSI Czech 'CH'", 0x53, 1250, "anczechw"},  // 109
    {"pdx ANSI ISO L_2 CZ", 0x2A, 1250, "anil2czw"},  // 110
    {"pdx Czech 852 'CH'", 0x84, 852, "czechw"},      // 111
    {"pdx Czech 867 'CH'", 0x59, 867, "cskamenw"},    // 112
    {"pdx ISO L_2 Czech", 0x5B, 592, "il2czw"},       // 113
    {"'Spanish' ANSI", 0x3C, 1252, "DBWINES0"},       // 114
    {"SQL Link ROMAN8", 0x14, 8, "BLROM800"},         // 115
    {"Sybase SQL Dic437", 0xD1, 437, "SYDC437"},      // 116
    {"Sybase SQL Dic850", 0xD0, 850, "SYDC850"},      // 117
    {"'WEurope' ANSI", 0x40, 1252, "DBWINWE0"},       // 118
};

}  // namespace

// Fields are picked out by offset rather than by copying the bytes over the struct, since the file
// layout is packed: NumRecords starts at byte 6 and Encryption1 at the odd byte 37, where a
// compiler would normally insert padding. Bytes between the listed offsets are skipped.
TPxHeader DecodePxHeader(const char* p) {
  TPxHeader h;
  h.RecordSize = DecodeFixed16(p + 0);
  h.HeaderSize = DecodeFixed16(p + 2);
  h.FileType = static_cast<uint8_t>(p[4]);
  // Block size in units of 1024 bytes. With HeaderSize 2048 and a value of 4 here, block 3 starts
  // at 2048 + 2 * 4096 = 10240.
  h.MaxTableSize = static_cast<uint8_t>(p[5]);
  // The cast makes stored counts from 0x80000000 up negative, so a sanity check has to reject
  // values below zero as well as those that are too large.
  h.NumRecords = static_cast<int32_t>(DecodeFixed32(p + 6));
  h.NextBlock = DecodeFixed16(p + 10);
  h.FileBlocks = DecodeFixed16(p + 12);
  h.FirstBlock = DecodeFixed16(p + 14);
  h.LastBlock = DecodeFixed16(p + 16);
  // Scales the whole field area. With 3 fields and version 12, the type/size pairs start at 120,
  // the table-name pointer at 126, the name pointers at 130, the table name at 142 and the first
  // field name at 142 + 261 = 403.
  h.NumFields = DecodeFixed16(p + 33);
  h.PrimaryKeyFields = DecodeFixed16(p + 35);
  h.Encryption1 = DecodeFixed32(p + 37);
  // Going through uint8_t keeps the value in 0..255 where char is signed: 0xC0 is 192, not -64,
  // and so compares directly with TPdxLang::SortOrder.
  h.SortOrder = static_cast<uint8_t>(p[41]);
  // Must be known before anything past byte 88 is interpreted, as it selects both the start of the
  // field area and the length of the table name area.
  h.FileVersionID = static_cast<uint8_t>(p[57]);
  h.AutoInc = DecodeFixed32(p + 73);
  return h;
}

// Call only for FileVersionID 5 or higher, with p at byte 88 of the file. In an older table those
// bytes already belong to the field area and would decode into meaningless numbers without any
// error.
TPxDataHeader DecodePxDataHeader(const char* p) {
  TPxDataHeader h;
  h.FileVersionID = DecodeFixed16(p + 0);
  h.FileVersionID2 = DecodeFixed16(p + 2);
  h.Encryption2 = DecodeFixed32(p + 4);
  h.FileUpdateTime = DecodeFixed32(p + 8);
  h.HiFieldID = DecodeFixed16(p + 12);
  h.HiFieldIDInfo = DecodeFixed16(p + 14);
  h.SometimesNumFields = DecodeFixed16(p + 16);
  h.DosGlobalCodePage = DecodeFixed16(p + 18);
  h.ChangeCount4 = DecodeFixed16(p + 24);
  return h;
}

TDataBlock DecodeDataBlock(const char* p) {
  TDataBlock b;
  // Block numbers start at 1, so a link of 0 must not reach the offset formula: its (n-1) factor
  // would give a position before the first block.
  b.NextBlock = DecodeFixed16(p + 0);
  b.BlockNumber = DecodeFixed16(p + 2);
  // The sign matters for a block with no records. With 50-byte records, a stored 0xFFCE is -50,
  // and -50 / 50 + 1 gives 0 records; read as unsigned 65486 it would give 1310. A value of 100
  // gives 3 records.
  b.AddDataSize = static_cast<int16_t>(DecodeFixed16(p + 4));
  return b;
}

// p is the start of the reference, not of the field: in a 20-byte blob field it lies 10 bytes in.
TPxBlob DecodePxBlob(const char* p) {
  TPxBlob b;
  b.FileLoc = DecodeFixed32(p + 0);
  // FileLoc and Length are both unchecked 32-bit values, so add them in 64 bits when testing
  // against the blob file's size: 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits and would appear to
  // fit.
  b.Length = DecodeFixed32(p + 4);
  b.ModCnt = DecodeFixed16(p + 8);
  return b;
}

// Index 55 yields array element 54, the "dBASE RUS cp866" row. The index is not checked, so 0 or
// 119 would read outside the array; loops must run from 1 through kPdxLangCount inclusive. The
// reference stays valid for the life of the program.
const TPdxLang& PdxLang(int index) { return PdxLangTable[index - 1]; }

}  // namespace core
