// The text-style classifier's console program.
#include "style/stelvin_program.h"

int main(int argc, char** argv) { return style::RunStelvin(argc, argv); }
