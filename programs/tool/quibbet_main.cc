// Quibbet: no arguments; runs the shingles client from the program's folder.
#include <exception>
#include <iostream>

#include "core/program_dir.h"
#include "programs/quibbet.h"

int main() {
  try {
    return programs::RunQuibbet(core::ProgramDir(), std::cout);
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << e.what() << "\n";
    return 1;
  }
}
