// decode_example DICT DATA: the best word of the stroke in DATA, as vantrel
// prints it, then the version of the library it was built with.
//   decode_example dict.txt data.txt  =>  ^RU$, w/ prob=0.944522
//                                         ^RRUU$
//                                         vantrel 1.0
#include <cstdio>
#include <exception>
#include <vector>

#include "vantrel/decoder.h"
#include "vantrel/input_files.h"
#include "vantrel/version.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: decode_example DICT DATA\n", stderr);
    return 2;
  }
  try {
    const vantrel::word_list dictionary = vantrel::read_dictionary(argv[1]);
    const vantrel::decoder dec(dictionary.get());
    const std::vector<double> angles = vantrel::read_observations(argv[2]);
    const vantrel::decode_result result = dec.decode(angles);
    std::printf("%s, w/ prob=%lf\n%s\n", result.word.c_str(), result.probability,
                result.labels.c_str());
    std::printf("vantrel %s\n", vantrel::kVersion);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "decode_example: %s\n", e.what());
    return 1;
  }
  return 0;
}
