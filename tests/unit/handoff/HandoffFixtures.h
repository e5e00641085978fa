#pragma once
#include <filesystem>
#include <string>
#include <vector>
#include "support/Eventually.h"
#include "support/FileHelpers.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"

namespace quillora::test {

// A /bin/sh script that writes its arguments, NUL-terminated, into <records>/<pid>.args (atomically
// by rename) and then runs `tail`.
std::string recordingScript(const std::filesystem::path& records, const std::string& tail = "exit 0");
// The argument lists of every call recorded in the folder.
std::vector<std::vector<std::string>> recordedCalls(const std::filesystem::path& records);

// A bundle folder with Contents/Resources/orvik-send (and MacOS/Quillora) made of the given scripts.
std::filesystem::path makeBundle(const std::filesystem::path& parent, const std::string& tool,
                                 const std::string& executable = "#!/bin/sh\nexit 0\n");

} // namespace quillora::test
