// The four-word decoder the batch and front-door targets decode with: small,
// so that each input runs fast, with a wildcard word and one word that
// another extends.
#ifndef VANTREL_FUZZ_SMALL_DECODER_H
#define VANTREL_FUZZ_SMALL_DECODER_H

#include "vantrel/decoder.h"
#include "vantrel/vantrel.h"

inline const vantrel::decoder& small_decoder() {
  static const vantrel::decoder dec = [] {
    char* words[] = {const_cast<char*>("RU"), const_cast<char*>("UL"), const_cast<char*>("D*"),
                     const_cast<char*>("R")};
    double weights[] = {0.4, 0.3, 0.2, 0.1};
    return vantrel::decoder(stringdist{words, weights, 4});
  }();
  return dec;
}

#endif  // VANTREL_FUZZ_SMALL_DECODER_H
