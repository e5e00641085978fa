#pragma once

namespace quillora::test {

// For a test that needs a process in which no other test ran before it (a library loaded at its
// first use must not be mapped yet). ctest gives every test a process of its own; a run of the whole
// program does not.
bool anotherTestRanInThisProcess();
// Runs the current test again, alone, in a new process of this program; true when it passed there.
bool passesInAProcessOfItsOwn();

} // namespace quillora::test
