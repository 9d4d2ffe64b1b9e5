// Ulvenar: the index merge program, the union of index folders from the
// command line.
#include <string>
#include <vector>

#include "builder/union_main.h"

int main(int argc, char** argv) {
  return builder::RunUnionProgram(std::vector<std::string>(argv, argv + argc));
}
