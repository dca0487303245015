// The canvas of bgi/web/window_web.cpp: the browser's half of the window side, linked in
// with --js-library.
mergeInto(LibraryManager.library, {
  web_window_open: function (caption, rgba, width, height) {
    var canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    // Opaque: the browser need not blend it with what lies under it.
    var context = canvas.getContext('2d', { alpha: false });
    if (!context)
      return 0;
    // Shown at its size; a high-density screen scales it in whole steps, never smoothed.
    canvas.style.width = width + 'px';
    canvas.style.height = height + 'px';
    canvas.style.imageRendering = 'pixelated';
    canvas.style.display = 'block';
    (document.getElementById('screen') || document.body).appendChild(canvas);
    document.title = UTF8ToString(caption);
    Module['bgiWindow'] = { canvas: canvas, context: context, rgba: rgba, width: width,
                            height: height, image: null, request: 0 };
    return 1;
  },

  // Asks for a present at the next refresh, unless one is asked for already: at most one a
  // refresh, none while nothing changes, and none while the page is hidden.
  web_window_request: function () {
    var web = Module['bgiWindow'];
    if (web.request)
      return;
    web.request = requestAnimationFrame(function () {
      web.request = 0;
      _bgi_web_present();
    });
  },

  web_window_put: function (x, y, w, h) {
    var web = Module['bgiWindow'];
    // A view of the module's memory, no copy; made again after the memory has grown, which
    // detaches the old one.
    if (!web.image || web.image.data.buffer !== HEAPU8.buffer) {
      var bytes = new Uint8ClampedArray(HEAPU8.buffer, web.rgba, web.width * web.height * 4);
      web.image = new ImageData(bytes, web.width, web.height);
    }
    web.context.putImageData(web.image, 0, 0, x, y, w, h);
  },

  web_window_close: function () {
    var web = Module['bgiWindow'];
    if (web.request)
      cancelAnimationFrame(web.request);
    web.canvas.remove();
    Module['bgiWindow'] = null;
  },
});
