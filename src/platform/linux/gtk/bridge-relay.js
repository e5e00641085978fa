// Runs in every frame at document start, in a script world of its own that the page cannot
// reach. It forwards what the page posts together with the frame's own origin, which the page
// cannot forge from its world. The body goes along only when it is a string.
(function (handlerName) {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers[handlerName];
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  window.addEventListener('quillora-bridge-' + handlerName, (event) => {
    if (event.target !== window) return;
    const message = {origin: self.origin};
    if (typeof event.detail === 'string') message.body = event.detail;
    post(message);
  }, true);
})
