#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Version texts in display form (2.5.0, 2.5.0+7), judged on their text alone. Shared by the
// application and the privileged update helper, so both compare versions the same way.
namespace quillora::Updater {

std::optional<std::array<std::int64_t, 4>> numbers(const std::string& version);
std::string display(const std::vector<std::int64_t>& numbers);
bool isNewer(const std::string& version, const std::string& than);

} // namespace quillora::Updater
