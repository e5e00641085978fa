// Lets a desktop test act inside this page: polls the test site for scripts of this page's queue,
// runs each one and reports its value (or its error) as "REPORT done <value>".
(function () {
  var queue = document.currentScript.dataset.queue || 'main';
  window.report = function (text) {
    return fetch('/report?' + encodeURIComponent(text), {cache: 'no-store'});
  };
  function poll() {
    fetch('/control/next?q=' + queue, {cache: 'no-store'})
      .then(function (response) { return response.status === 200 ? response.text() : ''; })
      .then(function (script) {
        if (!script) return;
        var value;
        try { value = String((0, eval)(script)); } catch (e) { value = 'error ' + e; }
        return window.report('done ' + value);
      })
      .catch(function () {})
      .then(function () { setTimeout(poll, 100); });
  }
  poll();
})();
