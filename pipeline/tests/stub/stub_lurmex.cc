// A stand-in of the lemma converter "liblurmex.so" with its one export. It
// answers in one buffer that every call overwrites in place, as the real
// library replaces its result, so a host that keeps the pointer instead of
// copying sees the next document's answer.
//
// The answer: "<" Prefix "lm>" the number of PLM lines "</" Prefix "lm>",
// and "<" Prefix "sents>" the offsets text's length "</...>" when WithSents;
// nothing for a PLM text that holds "NOLM".
#include <cstring>
#include <string>

namespace {
char g_buffer[4096];
}

extern "C" __attribute__((visibility("default"))) const char* makelm(
    const char* PLMFile, const char* STS, const char* /*FN*/, const char* Prefix, bool WithSents,
    bool /*Simple*/) {
  const std::string plm = PLMFile != nullptr ? PLMFile : "";
  const std::string prefix = Prefix != nullptr ? Prefix : "";
  std::string out;
  if (plm.find("NOLM") == std::string::npos) {
    size_t lines = 0;
    for (char c : plm) lines += c == '\n';
    out = "<" + prefix + "lm>" + std::to_string(lines) + "</" + prefix + "lm>\n";
    if (WithSents)
      out += "<" + prefix + "sents>" + std::to_string(STS != nullptr ? std::strlen(STS) : 0) +
             "</" + prefix + "sents>\n";
  }
  out.resize(std::min(out.size(), sizeof g_buffer - 1));
  std::memcpy(g_buffer, out.c_str(), out.size() + 1);
  return g_buffer;
}
