#pragma once

namespace rootside {

// Once root's work has started, nothing the caller's terminal or session does may cut it short: the
// hang-up, interrupt, quit, terminate, stop and broken-pipe signals are blocked, and the work goes
// on in a session of its own, out of reach of the terminal's signals (programs it starts get a
// clean signal state, but no terminal). Where this process leads a process group and so cannot
// start a session, a child carries on in one and this process waits for it and leaves with its
// status, never returning.
void runToTheEnd();

} // namespace rootside
