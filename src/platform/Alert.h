#pragma once
#include <optional>
#include <string>
#include <vector>

namespace quillora {

inline constexpr int alertFirstButtonReturn = 1000;

// An application-modal alert. The first button is the default (Return); Escape answers the last.
struct Alert {
    enum class Style { Informational, Warning };
    std::string messageText;
    std::string informativeText;
    std::vector<std::string> buttons;          // empty: one default button
    std::optional<std::string> textField;      // initial text of an input field (width 280)
    Style style = Style::Informational;
};

struct AlertResult {
    int button = 0;                            // alertFirstButtonReturn + index, or another value
    std::string fieldText;
};

} // namespace quillora
