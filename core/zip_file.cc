/*
 * Holds a whole archive in memory, with each entry's compressed bytes beside the headers that
 * describe them, and inflates contents only on request, checking them against the stored CRC.
 * Setting contents replaces the bytes and refreshes both the local and the central record, so
 * sizes and CRC stay in step. Loading passes a stream to ReadHeaders, which copies the data in.
 * Saving checks all offsets first, then writes local records, central records and the end record
 * in that order, because the later parts record where the earlier ones landed.
 */
#include "core/zip_file.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/buff_file_stream.h"
#include "core/coding.h"
#include "core/stream.h"

namespace core {

namespace {
// Compared with the compressed data alone; headers and names come on top, so the memory image can
// be somewhat larger.
constexpr int64_t kBufferedSaveMax = int64_t{64} << 20;
// Headers and names are small reads: through a buffer they cost no system
// call each.
constexpr int64_t kLoadBuffer = 1 << 20;
}  // namespace

void TZipFile::SetUncompressed(int32_t i, const std::string& value) {
  SetDeflated(i, value, ZipDeflate(value, CompressionLevel));
}

// The CRC and size come from value, and nothing here compares it with deflated, so the caller must
// pass the raw deflate form of that same value.
void TZipFile::SetDeflated(int32_t i, std::string_view value, std::string deflated) {
  SetDeflated(i, ZipCRC32(value), static_cast<uint32_t>(value.size()), std::move(deflated));
}

// The other overloads end here. Name and extra field are kept, while flags, stamp and entry
// comment are reset.
void TZipFile::SetDeflated(int32_t i, uint32_t crc, uint32_t size, std::string deflated) {
  CheckIndex(i);
  TLocalFile& f = Files[i];
  f.CompressedData = std::move(deflated);
  f.LocalFileHeaderSignature = kLocalFileHeaderSignature;
  TCommonFileHeader& c = f.CommonFileHeader;
  c.VersionNeededToExtract = 20;
  c.GeneralPurposeBitFlag = 0;
  c.CompressionMethod = 8;
  c.LastModFileTimeDate = NowDosStamp();
  c.Crc32 = crc;
  // Measured on the member, because deflated has been moved from by now.
  c.CompressedSize = static_cast<uint32_t>(f.CompressedData.size());
  c.UncompressedSize = size;
  c.FileNameLength = static_cast<uint16_t>(f.FileName.size());
  c.ExtraFieldLength = static_cast<uint16_t>(f.ExtraField.size());

  TFileHeader& h = CentralDirectory[i];
  h.CentralFileHeaderSignature = kCentralFileHeaderSignature;
  h.VersionMadeBy = 20;
  h.CommonFileHeader = c;
  h.FileCommentLength = 0;
  h.DiskNumberStart = 0;
  h.InternalFileAttributes = 0;
  // Only a placeholder: SaveToStream fills in the real offset.
  h.RelativeOffsetOfLocalHeader = 0;
  h.FileName = f.FileName;
  h.ExtraField = f.ExtraField;
  h.FileComment.clear();
}

std::string TZipFile::GetUncompressed(int32_t i) const { return GetUncompressed(i, nullptr); }

std::string TZipFile::GetUncompressed(int32_t i, std::string_view* deflated) const {
  std::string result;
  GetUncompressed(i, deflated, result);
  return result;
}

// Writes into the caller's string. The deflated view is set only when ZipInflateWhole succeeds,
// and it points into the entry's own CompressedData, so it lasts no longer than those bytes stay
// unchanged. After a CRC error, result still holds the rejected bytes.
void TZipFile::GetUncompressed(int32_t i, std::string_view* deflated, std::string& result) const {
  if (deflated != nullptr) *deflated = {};
  CheckIndex(i);
  const TLocalFile& f = Files[i];
  CheckEntrySize(i);
  const TCommonFileHeader& c = f.CommonFileHeader;
  size_t used = 0;
  if (c.CompressionMethod == 0) {
    result = f.CompressedData;
  } else if (c.CompressionMethod == 8 &&
             ZipInflateWhole(f.CompressedData, c.UncompressedSize, result, &used)) {
    if (deflated != nullptr) *deflated = std::string_view(f.CompressedData).substr(0, used);
  } else if (c.CompressionMethod == 8) {
    // The two zlib header bytes go in front so zlib's own stream format
    // takes the raw deflate data.
    std::string_view parts[2] = {"\x78\x9C", f.CompressedData};
    int part = 0;
    size_t at = 0;
    // Serves both parts as one continuous stream. A first call with n = 10 takes the 2 header
    // bytes, moves to the next part and takes up to 8 data bytes; once both parts are used up it
    // returns 0.
    auto read = [&](char* buf, int32_t n) -> int32_t {
      int32_t done = 0;
      while (done < n && part < 2) {
        const size_t take =
            std::min<size_t>(static_cast<size_t>(n - done), parts[part].size() - at);
        std::memcpy(buf + done, parts[part].data() + at, take);
        done += static_cast<int32_t>(take);
        at += take;
        if (at == parts[part].size()) ++part, at = 0;
      }
      return done;
    };
    // Reached when ZipInflateWhole returned false, giving the entry a second try through the
    // streaming decoder.
    result = ZipInflate(read, c.UncompressedSize, c.CompressedSize, f.FileName);
  } else {
    throw CorruptionError("Zip entry \"" + f.FileName + "\" uses compression method " +
                          std::to_string(c.CompressionMethod) + ", which cannot be read");
  }
  // Stored entries are checked too: a damaged archive must not hand back
  // damaged text as if it were sound.
  if (ZipCRC32(result) != c.Crc32) {
    if (deflated != nullptr) *deflated = {};
    throw EZipFileCRCError(f.FileName);
  }
}

// False means the entry is empty and nothing was written; failures throw instead.
bool TZipFile::ExtractToStream(int32_t i, TStream& stream) const {
  const std::string data = GetUncompressed(i);
  if (data.empty()) return false;
  stream.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  return true;
}

void TZipFile::SaveToFile(const std::string& file_name) {
  // An archive written to the file directly goes out in three writes and a
  // seek an entry (a tenth of an export of 1,000 small documents a set);
  // one that fits in 64 MB is laid out in memory and written at once.
  int64_t size = 0;
  for (const TLocalFile& f : Files) size += static_cast<int64_t>(f.CompressedData.size());
  if (size > kBufferedSaveMax) {
    TFileStream f(file_name, fmCreate);
    SaveToStream(f);
    return;
  }
  // Laid out before the file is opened, so an exception from SaveToStream leaves an existing file
  // untouched.
  TMemoryStream m;
  SaveToStream(m);
  TFileStream f(file_name, fmCreate);
  f.WriteString(m.Data());
}

// Offsets count from the start of the stream, not of the archive: saving at position 1000 gives
// the first entry offset 1000. Not const, because the offsets and the end record are updated in
// the object.
void TZipFile::SaveToStream(TStream& stream) {
  if (GetCount() > kMaxZipEntries)
    throw Exception("Zip archive cannot hold " + std::to_string(GetCount()) +
                    " entries: at most 65535 fit without zip64");
  // Every offset is checked before the first byte goes out, so a too large
  // archive never leaves a broken file behind.
  const int64_t base = stream.Position();
  int64_t at = base;
  for (const TLocalFile& f : Files) {
    // Only an entry's start must fit in an offset field, so the test comes before its size is
    // added. The end of the last entry is tested after the loop, since the central directory
    // starts there.
    if (at > kMaxZipOffset)
      throw Exception("Zip archive grows past 4 GiB at entry \"" + f.FileName +
                      "\": offsets that large need zip64");
    at += kLocalFixedSize + int64_t{f.CommonFileHeader.FileNameLength} +
          f.CommonFileHeader.ExtraFieldLength + f.CommonFileHeader.CompressedSize;
  }
  int64_t central_size = 0;
  for (const TFileHeader& h : CentralDirectory)
    central_size +=
        kCentralFixedSize +
        static_cast<int64_t>(h.FileName.size() + h.ExtraField.size() + h.FileComment.size());
  if (at > kMaxZipOffset || central_size > kMaxZipOffset)
    throw Exception("Zip archive grows past 4 GiB: offsets that large need zip64");

  std::string buf;
  for (size_t i = 0; i < Files.size(); ++i) {
    const TLocalFile& f = Files[i];
    // Taken before the write, while the position still marks the entry's first byte.
    CentralDirectory[i].RelativeOffsetOfLocalHeader = static_cast<uint32_t>(stream.Position());
    buf.clear();
    if (f.LocalFileHeaderSignature != kLocalFileHeaderSignature) {
      PutFixed32(&buf, f.LocalFileHeaderSignature);
    } else {
      EncodeLocalHeader(&buf, f);
      const TCommonFileHeader& c = f.CommonFileHeader;
      buf.append(f.FileName, 0, c.FileNameLength);
      buf.append(f.ExtraField, 0, c.ExtraFieldLength);
    }
    stream.WriteString(buf);
    if (f.LocalFileHeaderSignature == kLocalFileHeaderSignature)
      stream.WriteBuffer(f.CompressedData.data(),
                         std::min<int64_t>(f.CommonFileHeader.CompressedSize,
                                           static_cast<int64_t>(f.CompressedData.size())));
  }
  const int64_t central_start = stream.Position();
  EndOfCentralDirectory.OffsetOfStartOfCentralDirectory = static_cast<uint32_t>(central_start);
  for (const TFileHeader& h : CentralDirectory) {
    buf.clear();
    EncodeCentralHeader(&buf, h);
    buf += h.FileName;
    buf += h.ExtraField;
    buf += h.FileComment;
    stream.WriteString(buf);
  }
  TEndOfCentralDir& e = EndOfCentralDirectory;
  e.EndOfCentralDirSignature = kEndOfCentralDirSignature;
  e.NumberOfThisDisk = 0;
  e.NumberOfTheDiskWithTheStart = 0;
  // Lossless because the entry count was checked at the top. Counts, offset and size are rebuilt
  // on each save, so values loaded from an archive are not carried over.
  e.TotalNumberOfEntriesOnThisDisk = static_cast<uint16_t>(GetCount());
  e.TotalNumberOfEntries = static_cast<uint16_t>(GetCount());
  e.SizeOfTheCentralDirectory = static_cast<uint32_t>(stream.Position() - central_start);
  e.ZipFileCommentLength = static_cast<uint16_t>(ZipFileComment.size());
  buf.clear();
  EncodeEndOfCentralDir(&buf, e);
  buf += ZipFileComment;
  stream.WriteString(buf);
}

void TZipFile::LoadFromFile(const std::string& file_name, bool read_whole) {
  if (read_whole) {
    // The file image and the copied entry data exist side by side until this returns.
    TMemoryStream m;
    m.LoadFromFile(file_name);
    ReadHeaders(m, true, file_name);
    return;
  }
  TFileStream f(file_name, fmOpenRead | fmShareDenyWrite);
  // The buffer follows the file size, from 4 bytes for an empty file up to 1 MiB. Declared after
  // f, it is destroyed first, while the stream it points to still exists.
  TBuffFileStream b(&f, static_cast<int32_t>(std::clamp<int64_t>(f.Size(), 4, kLoadBuffer)), false);
  ReadHeaders(b, true, file_name);
}

void TZipFile::LoadFromStream(TStream& stream, const std::string& source) {
  ReadHeaders(stream, true, source);
}

}  // namespace core
