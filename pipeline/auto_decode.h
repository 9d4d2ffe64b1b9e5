// Code-page detection of Russian document texts: decides whether a text is
// written in Windows-1251, KOI8-R or UTF-8 and returns it recoded to
// Windows-1251, the code page of the whole pipeline. The decision is
// statistical and needs no dictionary: each reading of a short sample is
// scored by its bytes outside the letters, the letter pairs and triples
// Russian never has, and its letters; the lowest score wins.
//
// Stateless; the tables are constant. Every function may be called from any
// number of threads at once and none of them throws on any input.
#pragma once

#include <string>
#include <string_view>

namespace pipeline {

// S recoded to Windows-1251 by the code page its first 20,000 bytes show;
// unchanged when they read best as Windows-1251 or hold no byte >= 0x80.
std::string Charset_Set_Win(std::string_view S);
// Whether Charset_Set_Win(S) differs from S, without the copy of S.
bool Charset_Set_Win_Changes(std::string_view S);

// Windows-1251 lower-casing of the same length: 0xC0-0xDF and A-Z only
// (Ё and the other letters outside those ranges stay as they are).
std::string Charset_Win_LowerCase(std::string_view S);

}  // namespace pipeline
