// decode_pen_points DICT POINTS: pen points resampled to 48 along the stroke,
// their segment angles decoded.
//   decode_pen_points pen_dict.txt pen_ru.txt  =>  ^RU$, w/ prob=0.999484
#include <cstdio>
#include <exception>
#include <string>

#include "vantrel/decoder.h"
#include "vantrel/input_files.h"
#include "vantrel/toolkit/points_reader.h"
#include "vantrel/toolkit/resample.h"
#include "vantrel/toolkit/stroke_input.h"

// Turns raw pen points into the angles the decoder takes, and prints the best word; any exception
// from reading, parsing or decoding ends in one stderr line and status 1.
int main(int argc, char** argv) {
  if (argc != 3) {
    // Status 2 marks wrong usage, apart from 1 for a failed run.
    std::fputs("usage: decode_pen_points DICT POINTS\n", stderr);
    return 2;
  }
  try {
    const vantrel::word_list dictionary = vantrel::read_dictionary(argv[1]);
    const vantrel::decoder dec(dictionary.get());
    const std::string text = vantrel::tool::read_input(argv[2]);
    const auto points = vantrel::tool::parse_points(text, argv[2]);
    // 48 points span 47 segments, however many points the file holds.
    const auto angles =
        vantrel::tool::segment_angles(vantrel::tool::resample_by_arc_length(points, 48));
    const vantrel::decode_result result = dec.decode(angles);
    // Printed only after every step that may throw, so a failure leaves stdout empty.
    std::printf("%s, w/ prob=%lf\n", result.word.c_str(), result.probability);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "decode_pen_points: %s\n", e.what());
    return 1;
  }
  return 0;
}
