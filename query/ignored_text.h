// What a user may write that the query language reads otherwise than the
// user may think: quotation marks around plain words (they make no phrase)
// and the Russian words "и" and "не" (words of the query, not operators).
// The search page shows these notes beside the translated request.
#pragma once

#include <string>

namespace core {
class TStringList;
}

namespace query {

// Adds to warnings one note (Windows-1251) for each kind of such text in the
// query text (Windows-1251); keyword values ("/TYPE="...""), comments and
// operator words are not looked at.
void NoteIgnoredText(const std::string& text, core::TStringList& warnings);

}  // namespace query
