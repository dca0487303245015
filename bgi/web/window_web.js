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
    // At its own size where the page has no room for it to fit (below), never smoothed.
    canvas.style.width = width + 'px';
    canvas.style.height = height + 'px';
    canvas.style.imageRendering = 'pixelated';
    canvas.style.display = 'block';
    var screen = document.getElementById('screen');
    (screen || document.body).appendChild(canvas);
    document.title = UTF8ToString(caption);
    var web = { canvas: canvas, context: context, rgba: rgba, width: width, height: height,
                image: null, request: false, frame: 0, queue: [], unwatch: null };
    // One frame callback a refresh for all that waits for it, the presents first and then the
    // program's pause (bgi/pause/pause_emscripten.cpp): each request costs the browser more
    // than the call it leads to.
    web.refresh = function (callback) {
      web.queue.push(callback);
      if (!web.frame) {
        web.frame = requestAnimationFrame(function () {
          var due = web.queue;
          web.frame = 0;
          web.queue = [];
          due.forEach(function (f) { f(); });
        });
      }
    };
    Module['bgiWindow'] = web;
    Module['bgiRefresh'] = web.refresh;
    if (screen) {
      // Places the canvas in the room that screen gives it, centred: the picture times the
      // largest whole factor that fits, counted in device pixels so that each picture pixel is
      // a square block of them at any density or zoom (its corner too falls on a device pixel).
      // Only a room smaller than the picture scales it down, smoothed there: dropping whole
      // rows and columns instead would cut pieces out of one-pixel lines.
      var fit = function () {
        var ratio = window.devicePixelRatio || 1;
        var box = screen.getBoundingClientRect();
        var room_w = Math.floor(box.width * ratio + 1e-6);
        var room_h = Math.floor(box.height * ratio + 1e-6);
        var factor = Math.min(Math.floor(room_w / width), Math.floor(room_h / height));
        var w = width * factor, h = height * factor;
        if (factor < 1) {
          var s = Math.min(room_w / width, room_h / height);
          w = Math.max(1, Math.floor(width * s));
          h = Math.max(1, Math.floor(height * s));
        }
        // The browser lays out in 64ths of a CSS pixel, and a whole number of device pixels is
        // often no such length (3200 at a ratio of 3 is 1066.67 CSS pixels; at a zoom of 150 %
        // only every third device pixel is one): a box of the nearest length then gets one
        // column of the picture a device pixel wider or narrower than the rest, or blends its
        // edges. A transform is not rounded so: the canvas keeps its own size in the layout,
        // at the room's corner, and is moved and scaled onto exactly the device pixels chosen.
        var style = canvas.style;
        style.position = 'absolute';
        style.left = '0px';
        style.top = '0px';
        style.width = width + 'px';
        style.height = height + 'px';
        style.transformOrigin = '0 0';
        style.transform = 'translate(' + Math.floor((room_w - w) / 2) / ratio + 'px, ' +
                          Math.floor((room_h - h) / 2) / ratio + 'px) scale(' +
                          w / (width * ratio) + ', ' + h / (height * ratio) + ')';
        style.imageRendering = factor < 1 ? 'auto' : 'pixelated';
      };
      fit();
      // The room changes with the window, the zoom, the output's lines and the screen's density
      // (the page moved to another monitor): the device-pixel box follows all of them.
      var watch = typeof ResizeObserver === 'function' ? new ResizeObserver(fit) : null;
      if (watch) {
        try {
          watch.observe(screen, { box: 'device-pixel-content-box' });
        } catch (e) {
          watch.observe(screen);  // a browser without that box: the CSS one and resize events
        }
      }
      window.addEventListener('resize', fit);
      web.unwatch = function () {
        if (watch)
          watch.disconnect();
        window.removeEventListener('resize', fit);
      };
    }
    return 1;
  },

  // Asks for a present at the next refresh, unless one is asked for already: at most one a
  // refresh, none while nothing changes, and none while the page is hidden.
  web_window_request: function () {
    var web = Module['bgiWindow'];
    if (web.request)
      return;
    web.request = true;
    web.refresh(function () {
      web.request = false;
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
    // Only a present can be waiting: the program, which closes, is not in a pause.
    if (web.frame)
      cancelAnimationFrame(web.frame);
    Module['bgiRefresh'] = null;
    if (web.unwatch)
      web.unwatch();
    web.canvas.remove();
    Module['bgiWindow'] = null;
  },
});
