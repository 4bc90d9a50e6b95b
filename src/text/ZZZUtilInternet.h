// Repairs of request texts.
#pragma once

#include <string>
#include <string_view>

namespace quor {

// From the first "=+" on, every "+" becomes a blank (a blank that arrived as "+" after an "=");
// texts without "=+" come back unchanged.
std::string FixPlusAfterEquals(std::string_view s);

}  // namespace quor
