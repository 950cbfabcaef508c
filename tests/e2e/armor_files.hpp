#pragma once
// The armored texts of solicit's end-to-end cases: a public-key file for a
// key body, and the block solicit prints for a short request.

#include <string>

namespace e2e {

// An armored public-key file holding `body`.
inline std::string PublicKeyFile(const std::string& body) {
  return "--STS:PUBLIC.KEY BEGINS--\n" + body + "\n--STS:PUBLIC.KEY ENDS--\n";
}

// What solicit prints for a request text shorter than one armor line.
inline std::string RequestBlock(const std::string& request) {
  return "--STS:VKLOAD.REQ.1 BEGINS--\r\n" + request +
         "\r\n--STS:VKLOAD.REQ.1 ENDS--\n";
}

}  // namespace e2e
