// Runs in every frame at document start, in a script world of its own that the page cannot
// reach. It forwards what the page posts together with the frame's own origin, which the page
// cannot forge from its world. The body goes along only when it is a string; a body longer than
// any command is dropped here, before it is copied out of the page.
(function (handlerName, longestBody) {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers[handlerName];
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  window.addEventListener('quillora-bridge-' + handlerName, (event) => {
    if (event.target !== window) return;
    const message = {origin: self.origin};
    const body = event.detail;
    if (typeof body === 'string') {
      if (body.length > longestBody) return;
      message.body = body;
    }
    post(message);
  }, true);
})
