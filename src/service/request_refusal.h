// A request the handler refuses, with the status it answers.
#ifndef VANTREL_SERVICE_REQUEST_REFUSAL_H
#define VANTREL_SERVICE_REQUEST_REFUSAL_H

#include <stdexcept>
#include <string>

namespace vantrel::service {

struct refusal : std::runtime_error {
  refusal(int status, const std::string& message) : std::runtime_error(message), status(status) {}
  int status;
};

}  // namespace vantrel::service

#endif  // VANTREL_SERVICE_REQUEST_REFUSAL_H
