#pragma once
#include <cstddef>
#include <string>

namespace orvik::print {

// A job's document in an anonymous memory file, sealed against change, so that the descriptor
// handed on shows exactly what was checked.
struct JobData {
    int fd = -1;            // owned
    std::size_t size = 0;
    std::string failure;    // why no document could be taken; empty when fd is set
    bool tooLarge = false;
    bool notPdf = false;
};

// Reads `source` to its end, at most `maxBytes`, and checks that it is PDF.
JobData readJob(int source, std::size_t maxBytes);

} // namespace orvik::print
