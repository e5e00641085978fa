/* exported init */
// The shell answers Eval only in unsafe mode, which a test's private shell may well be in.
class Extension {
    enable() {
        global.context.unsafe_mode = true;
    }

    disable() {
        global.context.unsafe_mode = false;
    }
}

function init() {
    return new Extension();
}
