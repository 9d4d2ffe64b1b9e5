// Pelgor: the command-line tool of the morphology library. "Pelgor --help"
// lists the options.
#include "morphology/pelgor_tool.h"

int main(int argc, char** argv) {
  return morphology::PelgorMain(argc, const_cast<const char**>(argv));
}
