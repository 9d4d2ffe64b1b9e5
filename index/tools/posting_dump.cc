// Prints one posting section of a posting file as text, one line per entry
// and one indented line per occurrence:
//
//   posting_dump FILE START LEN DOC_COUNT PACK HAS_FEAT
//
// HAS_FEAT is the mask of the index description (1 rank, 2 positions,
// 4 sentences, 8 lengths). Exit code 1 with a message on bad arguments or a
// damaged section.
#include <charconv>
#include <cstdio>
#include <exception>
#include <string_view>

#include "core/buff_file_stream.h"
#include "index/stream_reader.h"

namespace {

bool ParseInt(const char* text, int64_t* out) {
  std::string_view s(text);
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
  return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

int main(int argc, char** argv) {
  int64_t start, len, count, pack, flags;
  if (argc != 7 || !ParseInt(argv[2], &start) || !ParseInt(argv[3], &len) ||
      !ParseInt(argv[4], &count) || !ParseInt(argv[5], &pack) || !ParseInt(argv[6], &flags) ||
      pack < 0 || pack > 2 || start < 0 || len < 0 || count < 0) {
    std::fprintf(stderr, "usage: posting_dump FILE START LEN DOC_COUNT PACK(0-2) HAS_FEAT\n");
    return 1;
  }
  const bool rank = flags & 1, pos = flags & 2, sent = flags & 4, with_len = flags & 8;
  try {
    core::TBuffFileStream f(argv[1], core::fmOpenRead | core::fmShareDenyWrite, 1 << 20);
    idx::TStreamReader r(idx::TDataAction::daRead, &f, start, len, static_cast<uint8_t>(pack), 0,
                         4 << 20);
    for (int64_t i = 0; i < count; ++i) {
      const idx::TDocFeatInfo2 e = r.ReadDocFeatInfo2(rank, pos);
      std::printf("doc %lld rank %u occurrences %d\n", static_cast<long long>(e.DocId), e.Rank,
                  e.PosCnt);
      for (int32_t k = 0; k < e.PosCnt; ++k) {
        const idx::TDocPosSentLen o = r.ReadDocPosSentLen(sent, with_len);
        std::printf("  pos %d sent %d len %d\n", o.Pos, o.Sent, o.Len);
      }
    }
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "posting_dump: %s\n", e.what());
    return 1;
  }
  return 0;
}
