#pragma once

#include <string>

namespace hlua {

// What the script host needs of the HTTP client whose request an instance answers: a way to
// send an error response. The web server's client class implements it.
class WebClient {
 public:
  virtual ~WebClient() = default;
  virtual void sendErrorResponse(int code, const std::string& title, const std::string& message) = 0;
};

}  // namespace hlua
