// Belmor: belmor source section field value.
#include <iostream>
#include <string>
#include <vector>

#include "programs/belmor.h"

int main(int argc, char** argv) {
  return programs::RunBelmor(std::vector<std::string>(argv + 1, argv + argc), std::cout);
}
