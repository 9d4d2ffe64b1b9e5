// Code-page detection (the whole Charset_Set_Win) compared with uchardet and enca ("enca -L
// russian") on real Russian pages converted with iconv: accuracy by encoding and by length bucket,
// microseconds per document, and the cost of a whole Charset_Set_Win against a plain iconv of the
// same document.
//
//   charset_compare [DOCUMENT_DIR]
//
// DOCUMENT_DIR holds Windows-1251 documents (default data/sample, which the
// impossible-triple table was not made from). Each document gives, per
// bucket, the window of that many bytes from its first Russian letter
// (documents too short for a bucket are left out of it), converted to
// KOI8-R and UTF-8 by iconv; a window KOI8-R cannot hold is left out of the
// KOI8-R row.
#include <enca.h>
#include <iconv.h>
#include <uchardet/uchardet.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pipeline/auto_decode.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

enum Enc { kWin, kKoi, kUtf, kEncs };
const char* const kEncNames[kEncs] = {"windows-1251", "koi8-r", "utf-8"};
const char* const kIconvNames[kEncs] = {"CP1251", "KOI8-R", "UTF-8"};
const size_t kBuckets[] = {30, 100, 300, 1000, 20000};
constexpr int kNBuckets = 5;
enum Tool { kOurs, kUchardet, kEnca, kTools };
const char* const kToolNames[kTools] = {"ours", "uchardet", "enca"};

bool Convert(const std::string& in, Enc to, std::string& out) {
  if (to == kWin) {
    out = in;
    return true;
  }
  iconv_t cd = iconv_open(kIconvNames[to], "CP1251");
  out.assign(in.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  const bool ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1);
  iconv_close(cd);
  out.resize(out.size() - dstLeft);
  return ok;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

Enc FromName(const std::string& name) {
  const std::string n = Upper(name);
  if (n == "WINDOWS-1251" || n == "CP1251") return kWin;
  if (n == "KOI8-R") return kKoi;
  if (n == "UTF-8") return kUtf;
  return kEncs;
}

struct Cell {
  int right = 0, total = 0;
  double micros = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : VOSTREL_SOURCE_DIR "/data/sample";
  std::vector<std::string> docs;
  std::vector<fs::path> paths;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file() && e.path().filename() != "NOTICE" && e.path().filename() != "STAMP")
      paths.push_back(e.path());
  std::sort(paths.begin(), paths.end());
  for (const fs::path& p : paths) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    docs.push_back(ss.str());
  }

  uchardet_t ud = uchardet_new();
  EncaAnalyser enca = enca_analyser_alloc("ru");  // what "enca -L russian" selects
  enca_set_termination_strictness(enca, 0);       // windows are cut anywhere

  static Cell cells[kTools][kEncs][kNBuckets];
  for (const std::string& doc : docs) {
    const size_t start =
        std::find_if(doc.begin(), doc.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0xC0; }) -
        doc.begin();
    for (int b = 0; b < kNBuckets; ++b) {
      if (doc.size() - start < kBuckets[b] || start == doc.size()) continue;
      const std::string window = doc.substr(start, kBuckets[b]);
      for (int e = 0; e < kEncs; ++e) {
        std::string text;
        if (!Convert(window, static_cast<Enc>(e), text)) continue;
        Enc got[kTools];
        double us[kTools];
        auto t0 = Clock::now();
        const std::string ours = pipeline::Charset_Set_Win(text);
        auto t1 = Clock::now();
        // The reading chosen shows in the result: unchanged, recoded byte
        // for byte (KOI8-R), or shorter (UTF-8 letters take two bytes).
        got[kOurs] = ours == text ? kWin : ours.size() == text.size() ? kKoi : kUtf;
        us[kOurs] = std::chrono::duration<double, std::micro>(t1 - t0).count();

        t0 = Clock::now();
        uchardet_reset(ud);
        uchardet_handle_data(ud, text.data(), text.size());
        uchardet_data_end(ud);
        got[kUchardet] = FromName(uchardet_get_charset(ud));
        t1 = Clock::now();
        us[kUchardet] = std::chrono::duration<double, std::micro>(t1 - t0).count();

        t0 = Clock::now();
        const EncaEncoding ee = enca_analyse_const(
            enca, reinterpret_cast<const unsigned char*>(text.data()), text.size());
        const char* en = enca_charset_name(ee.charset, ENCA_NAME_STYLE_ICONV);
        got[kEnca] = FromName(en != nullptr ? en : "");
        t1 = Clock::now();
        us[kEnca] = std::chrono::duration<double, std::micro>(t1 - t0).count();

        for (int t = 0; t < kTools; ++t) {
          Cell& c = cells[t][e][b];
          ++c.total;
          c.right += got[t] == e;
          c.micros += us[t];
        }
      }
    }
  }

  std::printf("Accuracy (%%) and microseconds per document, %zu documents of %s\n\n", docs.size(),
              dir.c_str());
  std::printf("%-13s %-9s", "encoding", "detector");
  for (size_t b : kBuckets) std::printf(" %14zu", b);
  std::printf("\n");
  for (int e = 0; e < kEncs; ++e)
    for (int t = 0; t < kTools; ++t) {
      std::printf("%-13s %-9s", kEncNames[e], kToolNames[t]);
      for (int b = 0; b < kNBuckets; ++b) {
        const Cell& c = cells[t][e][b];
        if (c.total == 0) {
          std::printf(" %14s", "-");
        } else {
          std::printf(" %6.1f %5.1fus", 100.0 * c.right / c.total, c.micros / c.total);
        }
      }
      std::printf("\n");
    }
  std::printf("\n%-13s", "documents");
  for (int b = 0; b < kNBuckets; ++b)
    std::printf(" %14d", cells[kOurs][kWin][b].total + cells[kOurs][kKoi][b].total +
                             cells[kOurs][kUtf][b].total);
  std::printf("\n\n");

  // The whole step on a UTF-8 document against a plain iconv of it: the
  // detection's share stays flat beyond 20 KB.
  std::string base;
  for (const std::string& d : docs) base += d;
  std::printf("%-10s %14s %14s %8s\n", "bytes", "Charset_Set_Win", "iconv", "ratio");
  for (size_t size : {1000u, 20000u, 100000u, 1000000u}) {
    std::string utf;
    Convert(base.substr(0, std::min(size, base.size())), kUtf, utf);
    utf.resize(std::min(utf.size(), size));
    const int reps = static_cast<int>(std::max<size_t>(3, 20000000 / size));
    auto t0 = Clock::now();
    size_t sink = 0;
    for (int r = 0; r < reps; ++r) sink += pipeline::Charset_Set_Win(utf).size();
    const double ours = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / reps;
    iconv_t cd = iconv_open("CP1251//IGNORE", "UTF-8");
    std::string out(utf.size(), '\0');
    t0 = Clock::now();
    for (int r = 0; r < reps; ++r) {
      char* src = utf.data();
      size_t srcLeft = utf.size();
      char* dst = out.data();
      size_t dstLeft = out.size();
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      iconv(cd, &src, &srcLeft, &dst, &dstLeft);
      sink += dstLeft;
    }
    const double plain =
        std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / reps;
    iconv_close(cd);
    std::printf("%-10zu %12.1fus %12.1fus %8.2f%s\n", utf.size(), ours, plain, ours / plain,
                sink == 0 ? " " : "");
  }
  enca_analyser_free(enca);
  uchardet_delete(ud);
  return 0;
}
