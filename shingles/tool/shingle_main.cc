// The shingle tool: learning sets, header update and parameter sweeps.
#include "shingles/shingle_tool.h"

int main(int argc, char** argv) { return shingles::RunShingleTool(argc, argv); }
