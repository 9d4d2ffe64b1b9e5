// TUnionMain: the command-line front end of the index union, shared by
// "Pembrik_cns -unionrun" and the merge program Ulvenar. It reads the
// inputs, the result folder and the switches from the arguments, takes the
// requested locks (a unique lock file, a named mutex), runs one union with
// its commit and releases the locks, also after an error.
//
// The named mutex of the original platform is a flock lock file in a
// private per-user folder; the file name encodes the mutex name, so any
// name is safe. One call per object; single-threaded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace builder {

struct TUnionArgs {
  std::vector<std::string> Inputs;  // folders holding "idx_descr.txt", each once
  std::string Out;                  // the last "-o"
  std::string DelList;
  std::string Notify;
  std::string Mutex;
  std::string UniqueFile;
  bool DelOld = false;
  bool Tcf = false;
};

// Scans every argument (a value that spells an option acts as one too);
// option names are matched without regard to case.
TUnionArgs ParseUnionArgs(const std::vector<std::string>& args);

// The lock file that stands for the mutex name in the per-user folder
// (created 0700 when missing; one not owned by the user, or open to others,
// is refused). Names longer than 120 bytes are refused.
std::string MutexLockPath(const std::string& name);

class TUnionMain {
 public:
  // Pauses between attempts on a held unique lock file and a held mutex.
  int32_t UniqueFileWaitMs = 10000;
  int32_t MutexWaitMs = 3000;

  // One union from the arguments; raises on any failure after clean-up.
  void Union(const std::vector<std::string>& args);
};

// The program body of Ulvenar and of "-unionrun": 0 on success; a failure
// prints its message and gives 1.
int RunUnionProgram(const std::vector<std::string>& args);

}  // namespace builder
