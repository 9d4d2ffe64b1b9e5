// Archive reading and writing shared by the pipeline's modes.
#pragma once

#include <string>

#include "pipeline/gostrin.h"

namespace core {
class TZipFile;
}

namespace pipeline {

// The fact-result archives: entry extension (also the archive's suffix
// before "zip"), the result kind, and the flag that writes it.
struct TFactArchive {
  const char* ext;
  TFactKind kind;
  bool TGostrin::*flag;
};
inline constexpr TFactArchive kFactArchives[] = {
    {"smt", fkSMT, &TGostrin::SMTCreate},          {"fio", fkFIO, &TGostrin::FIOCreate},
    {"org", fkORG, &TGostrin::ORGCreate},          {"dsp", fkDSP, &TGostrin::DSPCreate},
    {"dspfio", fkDSPFIO, &TGostrin::DSPCreate},    {"pss", fkPSS, &TGostrin::PSSCreate},
    {"subgeo", fkSUBGEO, &TGostrin::SUBGEOCreate}, {"date", fkDATE, &TGostrin::DATECreate},
    {"reg", fkREG, &TGostrin::GEOCreate},          {"fct", fkFCT, &TGostrin::FCTCreate},
    {"anl", fkANL, &TGostrin::ANLCreate},          {"rfr", fkRFR, &TGostrin::RFRCreate},
    {"cnt", fkCNT, &TGostrin::CNTCreate},          {"mrk", fkMRK, &TGostrin::MRKCreate},
    {"sgn", fkSGN, &TGostrin::SGNCreate},
};

// Loads input archive FN; bytes that are no archive at all raise instead
// of loading as an empty one.
void LoadInputArchive(const std::string& FN, core::TZipFile& Z);
// Why archive FN cannot be read whole (its directory and every entry
// decompressed and checked), or "" when it can or cannot be opened at all.
// Never throws.
std::string ArchiveDamage(const std::string& FN);
// Writes Z under a temporary name beside path and renames it into place.
void SaveArchive(core::TZipFile& Z, const std::string& path);

}  // namespace pipeline
