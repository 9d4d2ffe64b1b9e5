// Pembrik_cns: the index builder program.
#include "builder/pembrik.h"

int main(int argc, char** argv) { return builder::RunPembrik(argc, argv); }
