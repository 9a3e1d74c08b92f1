// Numbers in messages written so that reading them back gives the same
// value: 0.95000001 stays 0.95000001, 1 stays 1, never "0.95" for both.
#ifndef VANTREL_TOOL_NUMBER_TEXT_H
#define VANTREL_TOOL_NUMBER_TEXT_H

#include <string>

namespace vantrel::tool {

// The shortest decimal that reads back as exactly `value`.
std::string round_trip_text(double value);

// A share with its counts, "0.9233 (277/300)"; 0 of 0 is "0.0000 (0/0)".
std::string share_text(int part, int whole);

}  // namespace vantrel::tool

#endif  // VANTREL_TOOL_NUMBER_TEXT_H
