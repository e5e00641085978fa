#pragma once
#include <functional>

namespace quillora::test {

// A bounded poll: true as soon as `condition` holds, false once `seconds` of real time have passed.
bool eventually(const std::function<bool()>& condition, double seconds = 30);

} // namespace quillora::test
