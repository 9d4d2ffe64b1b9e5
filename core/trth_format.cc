/*
 * Turns thesaurus concepts and relations into one byte string and back, with a separate byte shift
 * to disguise the result. EncodeTrth produces plain bytes and DecodeTrth expects plain bytes, so a
 * caller scrambles after encoding and unscrambles before decoding. The two codec functions must
 * agree on field order and widths, because only the section offsets, counts and name lengths are
 * stored.
 */
#include "core/trth_format.h"

#include "core/coding.h"
#include "core/errors.h"

namespace core {

// Works in place, and the unsigned sum wraps modulo 256. The first byte 0x41 becomes 0x42, while
// the byte at index 255 gets (255 + 1) % 256 = 0 added and stays as it is.
void ScrambleTrth(std::string& data) {
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<char>(static_cast<unsigned char>(data[i]) + ((i + 1) % 256));
}

void UnscrambleTrth(std::string& data) {
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<char>(static_cast<unsigned char>(data[i]) - ((i + 1) % 256));
}

std::string EncodeTrth(const std::vector<TTrthConcept>& concepts,
                       const std::vector<TTrthRelation>& relations) {
  // Reserves the header as zero bytes, since the relation offset is known only once the
  // variable-length names are written. The four fields are filled in at the end.
  std::string out(kTrthHeaderSize, '\0');
  for (const auto& c : concepts) {
    PutFixed32(&out, static_cast<uint32_t>(c.ConceptId));
    PutFixed32(&out, static_cast<uint32_t>(c.DomainMask));
    out.push_back(c.IsAbstract ? 1 : 0);
    PutFixed32(&out, static_cast<uint32_t>(c.Name.size()));
    out += c.Name;
  }
  const size_t relation_offset = out.size();
  for (const auto& r : relations) {
    PutFixed32(&out, static_cast<uint32_t>(r.Concept1Id));
    PutFixed32(&out, static_cast<uint32_t>(r.Concept2Id));
    PutFixed16(&out, static_cast<uint16_t>(r.RelationId));
    out.push_back(static_cast<char>(r.Aspect));
  }
  EncodeFixed32(out.data() + 0, static_cast<uint32_t>(concepts.size()));
  EncodeFixed32(out.data() + 4, kTrthHeaderSize);
  EncodeFixed32(out.data() + 8, static_cast<uint32_t>(relations.size()));
  EncodeFixed32(out.data() + 12, static_cast<uint32_t>(relation_offset));
  return out;
}

void DecodeTrth(std::string_view data, const std::string& file_name,
                std::vector<TTrthConcept>* concepts, std::vector<TTrthRelation>* relations) {
  // Clearing first means a too short input leaves both vectors empty. An exception later can leave
  // the concepts decoded so far in place.
  concepts->clear();
  relations->clear();
  if (data.size() < kTrthHeaderSize) return;
  auto corrupt = [&](const std::string& what) { throw CorruptionError(file_name + ": " + what); };
  const auto n_concepts = static_cast<int32_t>(DecodeFixed32(data.data() + 0));
  const uint32_t concept_offset = DecodeFixed32(data.data() + 4);
  const auto n_relations = static_cast<int32_t>(DecodeFixed32(data.data() + 8));
  const uint32_t relation_offset = DecodeFixed32(data.data() + 12);
  if (n_concepts < 0 || n_relations < 0) corrupt("negative record count");
  if (concept_offset > data.size() || relation_offset > data.size())
    corrupt("section offset past the end of the file");
  // Each concept record takes at least 13 bytes.
  if (static_cast<uint64_t>(n_concepts) * 13 > data.size() - concept_offset)
    corrupt("concept count " + std::to_string(n_concepts) + " exceeds the file");
  // Relation records have a fixed size, so this single test covers every read in the relation
  // loop. The product is taken in 64 bits so that a large count cannot wrap.
  if (static_cast<uint64_t>(n_relations) * kTrthRelationSize > data.size() - relation_offset)
    corrupt("relation count " + std::to_string(n_relations) + " exceeds the file");
  size_t p = concept_offset;
  concepts->reserve(n_concepts);
  for (int32_t i = 0; i < n_concepts; ++i) {
    // The count test above allows only for empty names. With two concepts in 26 bytes it passes,
    // but a 5-byte first name leaves 8 bytes for the second record.
    if (data.size() - p < 13)
      corrupt("concept " + std::to_string(i) + " cut short at " + std::to_string(p));
    TTrthConcept c;
    c.ConceptId = static_cast<int32_t>(DecodeFixed32(data.data() + p));
    c.DomainMask = static_cast<int32_t>(DecodeFixed32(data.data() + p + 4));
    c.IsAbstract = data[p + 8] == 1;
    const uint32_t len = DecodeFixed32(data.data() + p + 9);
    p += 13;
    // Comparing with the remaining bytes avoids a sum p + len; p cannot be past the end here.
    if (len > data.size() - p)
      corrupt("name length " + std::to_string(len) + " of concept " + std::to_string(i) + " at " +
              std::to_string(p - 4) + " exceeds the file");
    c.Name.assign(data.substr(p, len));
    p += len;
    concepts->push_back(std::move(c));
  }
  p = relation_offset;
  relations->reserve(n_relations);
  for (int32_t i = 0; i < n_relations; ++i, p += kTrthRelationSize) {
    TTrthRelation r;
    r.Concept1Id = static_cast<int32_t>(DecodeFixed32(data.data() + p));
    r.Concept2Id = static_cast<int32_t>(DecodeFixed32(data.data() + p + 4));
    r.RelationId = static_cast<int16_t>(DecodeFixed16(data.data() + p + 8));
    r.Aspect = static_cast<uint8_t>(data[p + 10]);
    relations->push_back(r);
  }
}

}  // namespace core
