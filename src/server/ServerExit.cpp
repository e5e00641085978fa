#include "server/ServerExit.h"
#include <vector>

namespace quillora::ServerExit {

std::string lastLines(const std::string& errorOutput) {
    std::vector<std::string> lines;
    std::string current;
    auto finish = [&] {
        // A line cut at the bound ends before the character the cut fell into.
        if (current.size() == maxLineBytes) {
            std::size_t end = current.size();
            while (end > 0 && (static_cast<unsigned char>(current[end - 1]) & 0xC0) == 0x80) --end;
            if (end > 0 && static_cast<unsigned char>(current[end - 1]) >= 0xC0) current.resize(end - 1);
        }
        if (!current.empty()) lines.push_back(current);
        current.clear();
    };
    for (char c : errorOutput) {
        if (c == '\n' || c == '\r') {
            finish();
            continue;
        }
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) continue;
        if (current.size() < maxLineBytes) current += c;
    }
    finish();
    std::size_t first = lines.size() > maxLines ? lines.size() - maxLines : 0;
    std::string joined;
    for (std::size_t i = first; i < lines.size(); ++i) joined += (joined.empty() ? "" : " | ") + lines[i];
    return joined;
}

std::string message(const std::string& ending, const std::string& errorOutput) {
    std::string text = "the bundled server " + ending;
    std::string last = lastLines(errorOutput);
    return last.empty() ? text + "; it wrote no error output" : text + "; its last error output: " + last;
}

} // namespace quillora::ServerExit
