// Reading one document out of a 1 GB zip store, as the search service does:
// open with a 512 KiB buffer, walk the headers, sort, find the name and
// inflate that one entry. The store (20 000 entries of about 52 KB, most of
// them stored, every 500th a deflated Russian text) is generated once under
// the build folder. The figure is the ratio of the whole fetch to its two
// parts measured alone in the same run: the bare header walk plus one
// inflate of the same entry from memory; it stays near 1 when the fetch
// costs nothing beyond them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/cp1251.h"
#include "core/stream.h"
#include "core/zip_format.h"
#include "core/zip_stream_reader.h"

namespace {

constexpr int kEntries = 20000;
constexpr size_t kEntrySize = 52 * 1024;
constexpr int kDeflatedEvery = 500;

std::string EntryName(int i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "doc%06d.%s", i, i % kDeflatedEvery == 0 ? "txt" : "bin");
  return buf;
}

std::string TextEntry(int i) {
  std::string text;
  const std::string line = core::Cp("Съешь же ещё этих мягких французских булок, да выпей чаю. ");
  while (text.size() < kEntrySize)
    text += line + std::to_string(i * 7919 + static_cast<int>(text.size())) + "\n";
  return text;
}

// Writes the store record by record, never holding more than one entry.
std::string StorePath() {
  const std::string dir = std::string(VOSTREL_BINARY_DIR) + "/bench_data";
  const std::string path = dir + "/store_1g.zip";
  if (std::filesystem::exists(path)) return path;
  std::filesystem::create_directories(dir);
  const std::string tmp = path + ".tmp";
  std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
  std::vector<core::TFileHeader> central;
  uint64_t offset = 0, state = 88172645463325252ull;
  std::string data(kEntrySize, '\0');
  for (int i = 0; i < kEntries; ++i) {
    core::TLocalFile f;
    f.LocalFileHeaderSignature = core::kLocalFileHeaderSignature;
    f.FileName = EntryName(i);
    core::TCommonFileHeader& c = f.CommonFileHeader;
    c.VersionNeededToExtract = 20;
    c.LastModFileTimeDate = core::NowDosStamp();
    std::string stored;
    if (i % kDeflatedEvery == 0) {
      const std::string text = TextEntry(i);
      stored = core::ZipDeflate(text, core::TZipCompressionLevel::clDefault);
      c.CompressionMethod = 8;
      c.Crc32 = core::ZipCRC32(text);
      c.UncompressedSize = static_cast<uint32_t>(text.size());
    } else {
      for (size_t k = 0; k + 8 <= data.size(); k += 8) {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        for (int b = 0; b < 8; ++b) data[k + b] = static_cast<char>(state >> (8 * b));
      }
      stored = data;
      c.Crc32 = core::ZipCRC32(stored);
      c.UncompressedSize = static_cast<uint32_t>(stored.size());
    }
    c.CompressedSize = static_cast<uint32_t>(stored.size());
    c.FileNameLength = static_cast<uint16_t>(f.FileName.size());
    std::string rec;
    core::EncodeLocalHeader(&rec, f);
    rec += f.FileName;
    out.write(rec.data(), static_cast<std::streamsize>(rec.size()));
    out.write(stored.data(), static_cast<std::streamsize>(stored.size()));
    core::TFileHeader h;
    h.CentralFileHeaderSignature = core::kCentralFileHeaderSignature;
    h.VersionMadeBy = 20;
    h.CommonFileHeader = c;
    h.RelativeOffsetOfLocalHeader = static_cast<uint32_t>(offset);
    h.FileName = f.FileName;
    central.push_back(h);
    offset += rec.size() + stored.size();
  }
  std::string dir_bytes;
  for (const core::TFileHeader& h : central) {
    core::EncodeCentralHeader(&dir_bytes, h);
    dir_bytes += h.FileName;
  }
  core::TEndOfCentralDir e;
  e.EndOfCentralDirSignature = core::kEndOfCentralDirSignature;
  e.TotalNumberOfEntriesOnThisDisk = e.TotalNumberOfEntries = static_cast<uint16_t>(kEntries);
  e.SizeOfTheCentralDirectory = static_cast<uint32_t>(dir_bytes.size());
  e.OffsetOfStartOfCentralDirectory = static_cast<uint32_t>(offset);
  core::EncodeEndOfCentralDir(&dir_bytes, e);
  out.write(dir_bytes.data(), static_cast<std::streamsize>(dir_bytes.size()));
  out.close();
  std::filesystem::rename(tmp, path);
  return path;
}

constexpr int kTarget = 12 * kDeflatedEvery;  // a deflated text in the middle

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The two parts alone: the header walk, and one inflate from memory.
double PartsSeconds(const std::string& path) {
  auto start = std::chrono::steady_clock::now();
  core::zip_stream::TZipFile walk;
  walk.LoadFromFile(path, 512 * 1024);
  const double walk_s = Seconds(start);

  const int32_t i = walk.IndexOf(EntryName(kTarget));
  const core::TLocalFile& f = walk.Files[i];
  std::string raw("\x78\x9C", 2);
  {
    core::TFileStream in(path, core::fmOpenRead | core::fmShareDenyWrite);
    in.Seek(f.CompressedPos, core::TSeekOrigin::soBeginning);
    std::string data(static_cast<size_t>(f.CompressedLen), '\0');
    in.ReadBuffer(data.data(), f.CompressedLen);
    raw += data;
  }
  start = std::chrono::steady_clock::now();
  size_t at = 0;
  const std::string text = core::ZipInflate(
      [&](char* buf, int32_t n) {
        const size_t take = std::min(raw.size() - at, static_cast<size_t>(n));
        std::copy_n(raw.data() + at, take, buf);
        at += take;
        return static_cast<int32_t>(take);
      },
      f.CommonFileHeader.UncompressedSize, f.CommonFileHeader.CompressedSize, f.FileName);
  benchmark::DoNotOptimize(text.data());
  return walk_s + Seconds(start);
}

void BM_ZipStoreFetchOneEntry(benchmark::State& state) {
  const std::string path = StorePath();
  double whole = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    core::zip_stream::TZipFile z;
    z.LoadFromFile(path, 512 * 1024);
    z.Sort();
    int32_t i = -1;
    if (!z.Find(EntryName(kTarget), &i)) return state.SkipWithError("entry not found");
    const std::string text = z.GetUncompressed(i);
    benchmark::DoNotOptimize(text.data());
    whole += Seconds(start);
  }
  double parts = 0;
  for (int k = 0; k < 3; ++k) parts += PartsSeconds(path);
  state.counters["ratio_vs_walk_plus_inflate"] =
      (whole / static_cast<double>(state.iterations())) / (parts / 3);
  state.counters["store_GB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e9;
}

BENCHMARK(BM_ZipStoreFetchOneEntry)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
