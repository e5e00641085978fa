#pragma once
#include <cstddef>
#include <string>

// What the log says of a bundled server that ended on its own: how it ended and the last lines it
// wrote to its standard error, which tell most causes (a port in use, a broken database). Bounded,
// so a chatty server cannot flood the log; control characters are dropped, so a line stays a line.
namespace quillora::ServerExit {

inline constexpr std::size_t maxLines = 5;
inline constexpr std::size_t maxLineBytes = 200;

// The last `maxLines` non-empty lines of `errorOutput`, each cut at `maxLineBytes`, joined by " | ".
std::string lastLines(const std::string& errorOutput);
// "the server exited with status 3; its last error output: ..." (`ending` as describeWaitStatus says it).
std::string message(const std::string& ending, const std::string& errorOutput);

} // namespace quillora::ServerExit
