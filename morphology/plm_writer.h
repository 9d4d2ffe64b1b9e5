// CPlmWriter: the PLM text and the sentence table of a compound list, byte
// for byte: one line per reading or part, the grammar codes and endings
// decoded through the engine's dictionaries. It holds a reference to the
// vocabulary manager, which must outlive it, and a scratch string, so one
// writer serves one run at a time (as its engine does).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "morphology/token.h"
#include "morphology/vocabulary_manager.h"

namespace morphology {

class CPlmWriter {
 public:
  explicit CPlmWriter(const CVocabularyManager& vocabularies) : vocabularies_(vocabularies) {}
  CPlmWriter(const CPlmWriter&) = delete;
  CPlmWriter& operator=(const CPlmWriter&) = delete;

  // The line every PLM text begins with.
  static const std::string& FirstLine();

  // The lines of one token (part: a part of a compound, indented).
  void writeLemma(std::ostream& os, const SLemma& token, bool part);
  void AppendLemma(std::string& out, const SLemma& token, bool part) const;
  // The lines of a compound and then of its parts.
  void writeCompound(std::ostream& os, const SCompound& compound);
  void AppendCompound(std::string& out, const SCompound& compound) const;
  // A text written through a pointer into room made ahead: the bytes of
  // text before used are the text, those after it room. A string cut back
  // to its text after every token made its room, zero-filled, again for
  // the next one.
  // A text that its caller cuts back to used after every call (exact)
  // has only the room each call asks for made: room doubled there would
  // be the whole text zero-filled and cut back on every call.
  struct TextRoom {
    std::string& text;
    size_t used;
    bool exact = false;
    // Room for at most most bytes at text.data() + used.
    char* Make(size_t most) {
      if (text.size() - used < most) Grow(most);
      return text.data() + used;
    }
    void Grow(size_t most);
  };
  void AppendCompound(TextRoom& out, const SCompound& compound) const;
  // Every compound of a text, written in pieces.
  void saveDocumentToStream(std::ostream& os, const std::vector<SCompound>& compounds);
  // The sentence table: one line per sentence with its offsets, length,
  // paragraph and number, then its text.
  void saveStsToStream(std::ostream& os, const std::vector<SCompound>& compounds);
  void AppendSts(std::string& out, const std::vector<SCompound>& compounds) const;
  // The same in steps, each taking the sentences that end before until
  // (the compound after a sentence end marker, or the list's end), so that
  // a sentence's line is written while its compounds are still in the
  // cache. Start with a fresh cursor; the lines are those of AppendSts.
  struct StsCursor {
    size_t next = 0;  // the compound the table goes on from
    uint64_t paragraphs = 0;
    uint64_t number = 0;
  };
  void AppendSts(std::string& out, const std::vector<SCompound>& compounds, size_t until,
                 StsCursor& cursor) const;

 private:
  void AppendLemma(TextRoom& out, const SLemma& token, bool part) const;

  const CVocabularyManager& vocabularies_;
  mutable std::string formScratch_;  // the word form of the line being written
};

}  // namespace morphology
