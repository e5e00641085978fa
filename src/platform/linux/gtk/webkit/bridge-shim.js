// Runs in the page's own world of every frame: window.webkit.messageHandlers.<name>.postMessage(body)
// hands the body to the relay of this frame, which alone can reach the application. A body longer
// than any command is not even handed over (the relay would drop it).
(function (handlerName, longestBody) {
  const eventName = 'quillora-bridge-' + handlerName;
  const proxy = Object.freeze({
    postMessage(body) {
      if (typeof body === 'string' && body.length > longestBody) return;
      window.dispatchEvent(new CustomEvent(eventName, {detail: body}));
    },
  });
  const existing = window.webkit && window.webkit.messageHandlers;
  const handlers = Object.assign({}, existing || {});
  handlers[handlerName] = proxy;
  Object.defineProperty(window, 'webkit', {
    value: Object.freeze({messageHandlers: Object.freeze(handlers)}),
    configurable: true,
  });
})
