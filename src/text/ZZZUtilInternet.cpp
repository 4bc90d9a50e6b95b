#include "text/ZZZUtilInternet.h"

#include <algorithm>

namespace quor {

std::string FixPlusAfterEquals(std::string_view s) {
  std::string out(s);
  const std::size_t at = out.find("=+");
  if (at != std::string::npos) std::replace(out.begin() + at, out.end(), '+', ' ');
  return out;
}

}  // namespace quor
