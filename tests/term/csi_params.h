// The parameters of a control sequence, as the tests' stand-in terminals read them.
#pragma once

#include <string>
#include <vector>

namespace term_test {

// The numbers from `at` (just past "Esc [") up to the sequence's final byte, a missing
// one as 0; `at` is left on the final byte (or at the end when there is none).
inline std::vector<int> csi_params(const std::string& bytes, std::size_t& at) {
  std::vector<int> params{0};
  while (at < bytes.size() && ((bytes[at] >= '0' && bytes[at] <= '9') || bytes[at] == ';')) {
    if (bytes[at] == ';') {
      params.push_back(0);
    } else {
      params.back() = params.back() * 10 + (bytes[at] - '0');
    }
    ++at;
  }
  return params;
}

}  // namespace term_test
