// The program body of the index builder Pembrik_cns: chooses the mode, folds
// the command line into the settings list, resolves the output and work
// folders, takes the single-run lock on the step log, runs the build driver
// and appends the run log. Everything runs in the calling thread.
#pragma once

#include <string>
#include <vector>

#include "core/string_list.h"

namespace builder {

class TManagerIndex;

// Exit status of a finished build that left documents out (reported, with
// their reasons, in the ".res" file; the console line gives their count).
inline constexpr int kExitDocsSetAside = 2;

// The whole program; returns the exit status (0 after a finished build with
// every document indexed, kExitDocsSetAside after one that left documents
// out, 1 after every failure).
int RunPembrik(int argc, char** argv);

// The settings file named by "-ini" (first pass over the arguments), or
// default_path.
std::string IniPathFromArgs(const std::vector<std::string>& args, const std::string& default_path);
// Applies the build-mode options (args[0] is the program path) to sl.
void ApplyOptions(const std::vector<std::string>& args, core::TStringList* sl);
// The arguments as the console shows them: each followed by a blank, one
// with a blank in double quotes, the password of "-conn" masked.
std::string ArgsLine(const std::vector<std::string>& args);
// Fills the driver's settings from the list and hands it the zones.
void FillManager(const core::TStringList& sl, TManagerIndex* manager);
// "#" and a decimal number above 0 stands for the character with that code
// (low 8 bits); any other value is kept.
std::string ConvertDelimiter(const std::string& value);

}  // namespace builder
