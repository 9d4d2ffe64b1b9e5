/*
 * Turns a candidate stream into bytes and back; both directions walk entries, variants and
 * candidates in the same nested order. Each list is preceded by its count, and the candidate total
 * comes first of all. Encoding writes what it is given without checks, while decoding reads
 * through one cursor that holds every number and count against the bytes left, and either returns
 * a whole stream or throws CorruptionError.
 */
#include "core/polysemy_candidate_stream.h"

#include "core/coding.h"
#include "core/errors.h"

namespace core {

namespace {

void PutInt32(std::string* out, int32_t v) { PutFixed32(out, static_cast<uint32_t>(v)); }

// Keeps a view of the bytes and a reference to the caller's text, so both must outlive the cursor.
class TCursor {
 public:
  TCursor(std::string_view bytes, const std::string& what) : bytes_(bytes), what_(what) {}

  int32_t Int(const char* field) {
    // pos_ never exceeds the size, so this unsigned subtraction cannot wrap.
    if (bytes_.size() - pos_ < 4) Fail(std::string(field) + " past the end");
    const auto v = static_cast<int32_t>(DecodeFixed32(bytes_.data() + pos_));
    pos_ += 4;
    return v;
  }
  // A count whose items take at least minItemBytes each.
  int32_t Count(const char* field, size_t minItemBytes) {
    const int32_t n = Int(field);
    if (n < 0) Fail(std::string("negative ") + field);
    // Multiplied in 64 bits, so a huge count cannot wrap past the test. With 20 bytes left and 8
    // per item, 2 passes (16) and 3 is refused (24) before the caller allocates for it.
    if (static_cast<uint64_t>(n) * minItemBytes > bytes_.size() - pos_)
      Fail(std::string(field) + " " + std::to_string(n) + " runs past the end");
    return n;
  }
  // Makes no check itself: n must have passed Count with one byte per item, or pos_ would run past
  // the end.
  std::string Bytes(size_t n) {
    std::string s(bytes_.substr(pos_, n));
    pos_ += n;
    return s;
  }
  size_t Remaining() const { return bytes_.size() - pos_; }
  size_t Pos() const { return pos_; }
  [[noreturn]] void Fail(const std::string& why) const {
    throw CorruptionError(what_ + ": " + why + " at byte " + std::to_string(pos_));
  }

 private:
  std::string_view bytes_;
  const std::string& what_;
  size_t pos_ = 0;
};

}  // namespace

int32_t TPolysemyCandidateStream::TripleCount() const {
  int64_t n = 0;
  for (const TPolysemyEntry& e : Entries)
    for (const TPolysemyVariant& v : e.Variants) n += static_cast<int64_t>(v.Candidates.size());
  return static_cast<int32_t>(n);
}

std::string EncodePolysemyCandidateStream(const TPolysemyCandidateStream& stream) {
  std::string out;
  PutInt32(&out, stream.TripleCount());
  PutInt32(&out, static_cast<int32_t>(stream.Entries.size()));
  for (const TPolysemyEntry& e : stream.Entries) {
    PutInt32(&out, e.BegPos);
    PutInt32(&out, e.EndPos);
    PutInt32(&out, static_cast<int32_t>(e.Variants.size()));
    for (const TPolysemyVariant& v : e.Variants) {
      PutInt32(&out, v.TEId);
      PutInt32(&out, static_cast<int32_t>(v.Candidates.size()));
      for (const TPolysemyCandidate& c : v.Candidates) {
        PutInt32(&out, c.ConceptId);
        PutInt32(&out, static_cast<int32_t>(c.Mark.size()));
        out += c.Mark;
      }
    }
  }
  return out;
}

TPolysemyCandidateStream DecodePolysemyCandidateStream(std::string_view bytes,
                                                       const std::string& what) {
  TCursor in(bytes, what);
  // The minimum sizes are those of empty items: 8 for a candidate (id and mark length), 12 for an
  // entry (two positions and a variant count).
  const int32_t total = in.Count("candidate total", 8);
  const int32_t entries = in.Count("entry count", 12);
  TPolysemyCandidateStream s;
  s.Entries.resize(static_cast<size_t>(entries));
  int64_t seen = 0;
  for (TPolysemyEntry& e : s.Entries) {
    e.BegPos = in.Int("start position");
    e.EndPos = in.Int("end position");
    e.Variants.resize(static_cast<size_t>(in.Count("variant count", 8)));
    for (TPolysemyVariant& v : e.Variants) {
      v.TEId = in.Int("text entry id");
      const int32_t candidates = in.Count("candidate count", 8);
      // No candidate is stored beyond the announced total.
      if (seen + candidates > total)
        in.Fail("more candidates than the total " + std::to_string(total));
      seen += candidates;
      v.Candidates.resize(static_cast<size_t>(candidates));
      for (TPolysemyCandidate& c : v.Candidates) {
        c.ConceptId = in.Int("concept id");
        c.Mark = in.Bytes(static_cast<size_t>(in.Count("mark length", 1)));
      }
    }
  }
  // The loop stops only an excess; a stream that announces 3 candidates and holds 2 is caught
  // here.
  if (seen != total)
    in.Fail("candidate total " + std::to_string(total) + " but " + std::to_string(seen) +
            " candidates");
  if (in.Remaining() != 0) in.Fail(std::to_string(in.Remaining()) + " trailing bytes");
  return s;
}

}  // namespace core
