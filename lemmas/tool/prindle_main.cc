// Prindle: the test driver of the lemma converter; see lemmas/prindle.h.
#include <iostream>

#include "lemmas/lurmex_api.h"
#include "lemmas/prindle.h"

int main(int argc, char** argv) {
  return lemmas::PrindleMain(argc, argv, &makelm, std::cout, std::cerr);
}
