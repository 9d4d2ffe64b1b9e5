/*
 * Filters a flat stream of document id and value records, stopping on each one whose value passes
 * the comparison. The constructor parses the constant once, into the field its kind uses, then
 * calls First, so a new reader already stands on its first match or at the end. Next does all the
 * reading: it decodes an id, reads the value behind it and loops until Compare accepts. CurrFPos
 * counts the bytes consumed and must keep step with the stream, since it decides when the records
 * run out.
 */
#include "search/dop_index_reader.h"

#include <cctype>
#include <charconv>

#include "core/date_time.h"
#include "core/stream.h"
#include "index/dop_ind_format.h"
#include "index/pack_int.h"

namespace search {

namespace {

// The whole text must be a number: "12a" stops the parse early and gives 0, as do empty text and a
// value beyond 64 bits.
int64_t IntOrZero(const std::string& s) {
  int64_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() ? v : 0;
}

// Takes a copy so that commas can be turned into points: "1,5" gives 1.5, while "1,234.5" becomes
// "1.234.5", is not consumed whole and gives 0.
double FloatOrZero(std::string s) {
  for (char& c : s)
    if (c == ',') c = '.';
  double v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() ? v : 0;
}

// dd.mm.yyyy; false when it is no valid date.
bool ParseDate(const std::string& s, double* out) {
  const size_t a = s.find('.');
  // A missing first dot carries npos into b, so the one test below covers both dots.
  const size_t b = a == std::string::npos ? a : s.find('.', a + 1);
  if (b == std::string::npos) return false;
  int d = 0, m = 0, y = 0;
  auto num = [](const std::string& t, int* v) {
    auto r = std::from_chars(t.data(), t.data() + t.size(), *v);
    return !t.empty() && r.ec == std::errc() && r.ptr == t.data() + t.size();
  };
  if (!num(s.substr(0, a), &d) || !num(s.substr(a + 1, b - a - 1), &m) || !num(s.substr(b + 1), &y))
    return false;
  core::TDateTime dt;
  if (!core::TryEncodeDate(y, m, d, &dt)) return false;
  *out = dt;
  return true;
}

}  // namespace

TDopIndexReader::TDopIndexReader(core::TStream* in_stream, char ind_type, int32_t cond_type,
                                 const std::string& comb_val)
    : FStream(in_stream),
      FIndType(static_cast<char>(std::tolower(static_cast<unsigned char>(ind_type)))),
      FCondType(cond_type) {
  // Taken once; a null stream counts as empty, so Next ends at once.
  CurrFSize = FStream ? FStream->Size() : 0;
  switch (FIndType) {
    case 's':
      FInStr = comb_val;
      break;
    case 'i':
    case 'l':
      FInInt = IntOrZero(comb_val);
      break;
    case 'f':
      FInFloat = FloatOrZero(comb_val);
      break;
    case 'd':
      if (!ParseDate(comb_val, &FInDate)) FInDate = core::Now();
      break;
    default:
      break;
  }
  First();
}

void TDopIndexReader::First() {
  CurrFPos = 0;
  FIsEOF = false;
  if (FStream) FStream->Seek(0, core::TSeekOrigin::soBeginning);
  Next(0);
}

template <class T>
bool TDopIndexReader::Compare(T v, T x) const {
  switch (FCondType) {
    case 1:
      return v < x;
    case 2:
      return v <= x;
    case 3:
      return v == x;
    case 4:
      return v >= x;
    case 5:
      return v > x;
    default:
      return false;
  }
}

void TDopIndexReader::Next(int32_t) {
  if (FIsEOF) return;
  for (;;) {
    char buf[8];
    if (!FStream || CurrFPos >= CurrFSize ||
        FStream->Read(buf, idx::kDopDocIdSize) != idx::kDopDocIdSize)
      break;
    CurrFPos += idx::kDopDocIdSize;
    FCurrDoc = TDocInfo{};
    FCurrDoc.SourceFeats.assign(1, TFeatInfoSmall{});
    FCurrDoc.DocId = idx::DecodeDopDocId(buf);
    FCurrDoc.FromFeat.FeatType = FCurrDoc.FromFeat.FeatId = -1;
    FCurrDoc.FromFeatPLF.DocCount = -1;
    FCurrDoc.FromZone = -1;
    FCurrDoc.RankRes = FCurrDoc.RankSrt = 99;
    bool ok = false;
    if (FIndType == 's') {
      // A packed string number: every record of this kind is accepted.
      uint64_t v;
      // A packed number has no fixed width, so its length is measured from the stream's position.
      const int64_t before = FStream->Position();
      if (!idx::TryReadPackInt(*FStream, &v)) {
        FIsEOF = true;
        return;
      }
      CurrFPos += FStream->Position() - before;
      ok = true;
    } else if (FIndType == 'd' || FIndType == 'f' || FIndType == 'i' || FIndType == 'l') {
      const char type = static_cast<char>(std::toupper(static_cast<unsigned char>(FIndType)));
      const int width = idx::ValueWidth(type);
      // The id is already decoded, so buf can be reused for the value.
      if (FStream->Read(buf, width) != width) {
        FIsEOF = true;
        return;
      }
      CurrFPos += width;
      const idx::TDopValue v = idx::DecodeDopFixedValue(buf, type);
      if (FIndType == 'd' || FIndType == 'f') {
        ok = Compare(v.F, FIndType == 'd' ? FInDate : FInFloat);
      } else {
        ok = Compare<int64_t>(v.I, FInInt);
      }
    } else {
      // The width of the value is unknown: nothing further can be read.
      FIsEOF = true;
      return;
    }
    // A rejected record is passed over: with code 4 and constant 10, value 7 loops on and 12
    // returns.
    if (ok) return;
  }
  FIsEOF = true;
}

std::string TDopIndexReader::Describe() const {
  return std::string("VALUE(") + FIndType + ", " + std::to_string(FCondType) + ")";
}

}  // namespace search
