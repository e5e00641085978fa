#pragma once
#include <filesystem>
#include <string>
#include "platform/linux/FileDescriptor.h"

namespace helper {

// The installed bundle and the folder that holds it, each opened once. Every later step works
// relative to these descriptors, so renaming a folder on the way changes nothing root does.
struct HeldBundle {
    quillora::FileDescriptor parent;   // O_RDONLY | O_DIRECTORY
    std::string name;                  // the bundle's name in `parent`
    quillora::FileDescriptor bundle;
};

// Opens the bundle at the absolute `path` and its folder without following a symlink at either.
// Throws Refusal unless both belong to root and nobody else can write them (Updater::rootAlone, the
// rule the application decides by as well): where another user can write the folder, root's
// ownership of the bundle protects nothing.
HeldBundle holdInstalled(const std::filesystem::path& path);

} // namespace helper
