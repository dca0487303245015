// snowfall.html in headless Chromium, opened from disk as a user would open it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { canvas_bits, counters, launch, open_page, pack_indices, page_file, wait_for_canvas } from './browser.mjs';
import { gif_pictures } from './gif.mjs';
import { png_pixels } from './png.mjs';

const capture = process.env.SNOWFALL_CAPTURE;
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const digest = (bits) => createHash('sha256').update(bits).digest('hex');

// Asks until the answer passes, or a minute has gone (a busy machine runs the page slowly); the
// last answer.
async function until(ask, passes)
{
  const deadline = Date.now() + 60000;
  for (;;) {
    const answer = await ask();
    if (passes(answer) || Date.now() >= deadline)
      return answer;
    await sleep(20);
  }
}

// The canvas once it shows another picture than before (null if it shows none the program draws).
const changed_bits = (page, before) =>
  until(() => canvas_bits(page), (bits) => bits === null || !bits.equals(before));
const output = (page) => page.locator('#output').textContent();

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

// What the desktop program shows, frame by frame, for the seed: digest -> frame number (from 1).
function capture_frames(seed, frames)
{
  const dir = mkdtempSync(join(tmpdir(), 'snowfall-web-'));
  try {
    const gif = join(dir, 'capture.gif');
    execFileSync(capture, ['--seed', String(seed), '--every', '1', '--frames', String(frames), gif],
                 { stdio: ['ignore', 'ignore', 'inherit'] });
    const { width, height, pictures } = gif_pictures(readFileSync(gif));
    assert.deepEqual([width, height], [640, 480]);
    assert.equal(pictures.length, frames);
    const numbers = new Map();
    pictures.forEach((p, i) => {
      const key = digest(pack_indices(p));
      if (!numbers.has(key))
        numbers.set(key, i + 1);
    });
    return numbers;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

test('the page opens from disk as the program: title, canvas, one status line', async () => {
  const { page, seen } = await open_page(browser);
  await wait_for_canvas(page);
  await until(() => output(page), (text) => text !== '');
  // Then time for a second line, or anything else, to come.
  await sleep(1500);
  assert.equal(await page.title(), 'Windows BGI');
  const canvas = await page.evaluate(() => {
    const c = document.querySelectorAll('canvas');
    const box = c[0].getBoundingClientRect();
    return { count: c.length, width: c[0].width, height: c[0].height, shown: [box.width, box.height] };
  });
  assert.deepEqual(canvas, { count: 1, width: 640, height: 480, shown: [640, 480] });
  assert.deepEqual(seen.console, [{ type: 'log', text: ' graph == OK' }]);
  assert.equal(await page.locator('#output').textContent(), ' graph == OK\n');
  assert.deepEqual(seen.errors, []);
  await page.close();
});

// Served over HTTP, where a browser asks the server for /favicon.ico unless the page names its
// icon: the page names the program's flake inline, so nothing is asked for but the page and
// the console stays clean.
test('the page served over HTTP names its icon and asks for nothing else', async () => {
  const asked = [];
  const server = createServer((request, response) => {
    asked.push(request.url);
    if (request.url === '/snowfall.html') {
      response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      response.end(readFileSync(page_file));
    } else {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  try {
    const url = `http://127.0.0.1:${server.address().port}/snowfall.html`;
    const { page, seen } = await open_page(browser, { url });
    await wait_for_canvas(page);
    await page.waitForFunction(() => document.getElementById('output').textContent !== '',
                               null, { timeout: 20000 });
    // A browser asks for the icon after the page has loaded; give it time to.
    await page.waitForLoadState('load');
    await sleep(2000);
    assert.deepEqual(asked, ['/snowfall.html']);
    assert.deepEqual(seen.console, [{ type: 'log', text: ' graph == OK' }]);
    assert.deepEqual(seen.errors, []);
    // The icon is the desktop's: the flake tools/icon draws.
    const icon = await page.evaluate(() => document.querySelector('link[rel~="icon"]')?.href);
    assert.ok(icon?.startsWith('data:image/svg+xml,'), `the page's icon: ${icon}`);
    assert.equal(decodeURIComponent(icon.slice(icon.indexOf(',') + 1)),
                 readFileSync(process.env.SNOWFALL_ICON, 'utf8'));
    await page.close();
  } finally {
    server.close();
  }
});

test('every frame the page shows is one the desktop program shows for that second, in order', async () => {
  const second = 1765432100;
  // Part way into the second: a program reading the clock must see this one.
  const { page, seen } = await open_page(browser, { clock_ms: second * 1000 + 437 });
  await wait_for_canvas(page);
  const samples = [];
  let bits = await canvas_bits(page);
  for (let i = 0; i < 25; ++i) {
    assert.notEqual(bits, null, `sample ${i} holds a colour the program never draws`);
    samples.push(digest(bits));
    // The program reads no input: keys and clicks change nothing.
    if (i === 10) {
      await page.keyboard.press('Space');
      await page.mouse.click(320, 240);
    }
    await sleep(120);
    // The next picture, however long a busy machine takes to show it.
    bits = await changed_bits(page, bits);
  }
  const { turns } = await counters(page);
  const numbers = capture_frames(second, turns + 5);
  const shown = samples.map((s, i) => {
    const n = numbers.get(s);
    assert.ok(n !== undefined, `sample ${i} is no frame of snowfall-capture --seed ${second}`);
    return n;
  });
  for (let i = 1; i < shown.length; ++i)
    assert.ok(shown[i] > shown[i - 1], `frames go forward: ${shown.join(' ')}`);
  assert.deepEqual(seen.errors, []);
  await page.close();
});

test('the page still animates after a minute', async () => {
  const { page, seen } = await open_page(browser);
  await wait_for_canvas(page);
  await sleep(60000);
  const first = await counters(page);
  const a = await canvas_bits(page);
  assert.notEqual(a, null);
  const b = await changed_bits(page, a);
  const second = await until(() => counters(page),
                             (now) => now.turns > first.turns && now.presents > first.presents);
  assert.notEqual(b, null);
  assert.notEqual(digest(a), digest(b), 'the canvas changes');
  assert.ok(second.turns > first.turns && second.presents > first.presents,
            `the loop and the presents go on: ${JSON.stringify([first, second])}`);
  assert.deepEqual(seen.errors, []);
  await page.close();
});

// Where the page put the canvas and what else it shows: CSS pixels, with devicePixelRatio.
async function layout(page)
{
  return page.evaluate(() => {
    const box = (e) => {
      const r = e.getBoundingClientRect();
      return { x: r.left, y: r.top, w: r.width, h: r.height };
    };
    const root = document.documentElement;
    return {
      ratio: window.devicePixelRatio,
      inner: [window.innerWidth, window.innerHeight],
      client: [root.clientWidth, root.clientHeight],
      scroll: [root.scrollWidth, root.scrollHeight],
      canvas: box(document.querySelector('canvas')),
      screen: box(document.getElementById('screen')),
      output: box(document.getElementById('output')),
      rendering: document.querySelector('canvas').style.imageRendering,
      background: getComputedStyle(document.body).backgroundColor,
    };
  });
}

// What is wrong with where the canvas is: "" if it lies whole in the viewport without a
// scrollbar, centred in the room above the output, on black.
function placement_fault(l)
{
  const faults = [];
  if (l.scroll[0] > l.client[0] || l.scroll[1] > l.client[1] || l.client[0] !== l.inner[0] ||
      l.client[1] !== l.inner[1])
    faults.push(`scrolls: document ${l.scroll}, window ${l.inner}`);
  const c = l.canvas, s = l.screen;
  if (c.x < 0 || c.y < 0 || c.x + c.w > l.inner[0] + 1e-3 || c.y + c.h > l.output.y + 1e-3)
    faults.push(`canvas ${JSON.stringify(c)} not within the room ${JSON.stringify(s)}`);
  // Centred to the device pixel; at a fractional ratio, to the few device pixels whose place a
  // layout length names exactly.
  const near = (Number.isInteger(l.ratio) ? 1 : 8) / l.ratio;
  if (Math.abs(c.x + c.w / 2 - (s.x + s.w / 2)) > near ||
      Math.abs(c.y + c.h / 2 - (s.y + s.h / 2)) > near)
    faults.push(`canvas ${JSON.stringify(c)} not centred in ${JSON.stringify(s)}`);
  if (l.background !== 'rgb(0, 0, 0)')
    faults.push(`background ${l.background}`);
  return faults.join('; ');
}

// Waits until the program has shown a few frames, then stops its presents (the next frame
// request goes nowhere), so that the canvas holds still for a screenshot; one already asked
// for may still come, so the caller checks that the canvas did not change.
async function freeze(page)
{
  for (let i = 0; i < 400 && (await counters(page)).presents < 3; ++i)
    await sleep(50);
  await page.evaluate(() => { window.requestAnimationFrame = () => 0; });
  await sleep(300);
}

// The screenshot's pixels in the canvas's device rectangle, each compared with the canvas's own
// pixel widened factor times; and every pixel outside the canvas and the output line black.
// "" if so, otherwise the first fault. At a fractional ratio the canvas's size is no whole
// number of layout units, so its last device row and column may blend: those are left out.
async function screenshot_fault(page, l, factor)
{
  const bits = await canvas_bits(page);
  assert.notEqual(bits, null);
  const shot = png_pixels(await page.screenshot());
  assert.deepEqual([shot.width, shot.height],
                   [Math.round(l.inner[0] * l.ratio), Math.round(l.inner[1] * l.ratio)]);
  const left = Math.round(l.canvas.x * l.ratio), top = Math.round(l.canvas.y * l.ratio);
  const text_top = Math.round(l.output.y * l.ratio);
  const right = left + 640 * factor, bottom = top + 480 * factor;
  let white = 0;
  for (let y = 0; y < shot.height; ++y) {
    for (let x = 0; x < shot.width; ++x) {
      const got = shot.pixels[y * shot.width + x];
      const cx = Math.floor((x - left) / factor), cy = Math.floor((y - top) / factor);
      if (!Number.isInteger(l.ratio) &&
          (x === right - 1 || x === right || y === bottom - 1 || y === bottom))
        continue;
      if (x < left || y < top || cx >= 640 || cy >= 480) {
        if (got !== 0 && y < text_top)
          return `pixel ${x},${y} outside the canvas is ${got.toString(16)}, not black`;
        continue;
      }
      const p = cy * 640 + cx;
      const want = bits[p >> 3] & (0x80 >> (p & 7)) ? 0xFFFFFF : 0;
      if (got !== want)
        return `device pixel ${x},${y} is ${got.toString(16)}, ` +
               `the canvas's ${cx},${cy} ${want.toString(16)}`;
      white += want !== 0;
    }
  }
  if (white === 0)
    return 'no flake on the screenshot';
  const again = await canvas_bits(page);
  return digest(again) === digest(bits) ? '' : 'the canvas changed during the screenshot';
}

// The canvas keeps its 640 x 480 pixels; on the screen each is a factor x factor block of device
// pixels, the largest factor that fits, whatever the density: today's 2 and 3 stay sharp, and
// 1.5 (a zoom of 150 %) gets whole pixels instead of lines of uneven width.
const fits = [
  { width: 1600, height: 1200, scale: 1, factor: 2 },
  { width: 1920, height: 1080, scale: 1, factor: 2 },
  { width: 800, height: 600, scale: 2, factor: 2 },
  { width: 800, height: 600, scale: 3, factor: 3 },
  { width: 800, height: 600, scale: 1.5, factor: 1 },
  { width: 1000, height: 700, scale: 1.25, factor: 1 },
  // At 3 a whole factor's size is no whole number of CSS pixels (3200 / 3): the canvas must
  // still take exactly 5 (then 4) device pixels a pixel, and sit centred to the device pixel.
  { width: 1280, height: 960, scale: 3, factor: 5 },
  { width: 1000, height: 800, scale: 3, factor: 4 },
];
for (const { width, height, scale, factor } of fits) {
  const name = `at ${width} x ${height}, ${scale} device pixels each, ` +
               `the canvas is ${factor} x ${factor} blocks`;
  test(name, async () => {
    const { page, seen } = await open_page(browser, { width, height, scale });
    await wait_for_canvas(page);
    await freeze(page);
    const l = await layout(page);
    assert.equal(placement_fault(l), '');
    assert.deepEqual([l.canvas.w * scale, l.canvas.h * scale].map(Math.round),
                     [640 * factor, 480 * factor]);
    assert.equal(l.rendering, 'pixelated');
    assert.equal(await screenshot_fault(page, l, factor), '');
    const pixels = await page.evaluate(() => {
      const c = document.querySelector('canvas');
      return [c.width, c.height];
    });
    assert.deepEqual(pixels, [640, 480]);
    assert.deepEqual(seen.errors, []);
    await page.close();
  });
}

// Smaller than the picture, the window gets it scaled down to fit, in its proportions, still
// centred and without a scrollbar; then, as the window grows, whole steps again.
test('the canvas follows the window: scaled down at 400 x 300, whole steps as it grows',
     async () => {
  const { page, seen } = await open_page(browser, { width: 400, height: 300 });
  await wait_for_canvas(page);
  let l = await layout(page);
  assert.equal(placement_fault(l), '');
  assert.ok(Math.abs(l.canvas.w * 3 - l.canvas.h * 4) <= 4, JSON.stringify(l.canvas));
  assert.ok(l.canvas.w >= 399 || l.canvas.h >= l.screen.h - 1,
            `as large as fits: ${JSON.stringify(l)}`);
  assert.equal(l.rendering, 'auto');
  for (const [w, h, factor] of [[1600, 1200, 2], [2000, 1600, 3], [800, 600, 1]]) {
    await page.setViewportSize({ width: w, height: h });
    // The new size takes effect at the next layout.
    let shown;
    for (let i = 0; i < 400; ++i) {
      l = await layout(page);
      shown = [l.canvas.w, l.canvas.h];
      if (shown[0] === 640 * factor)
        break;
      await sleep(50);
    }
    assert.deepEqual(shown, [640 * factor, 480 * factor], `at ${w} x ${h}`);
    assert.equal(placement_fault(l), '', `at ${w} x ${h}`);
    assert.equal(l.rendering, 'pixelated');
  }
  assert.deepEqual(seen.errors, []);
  await page.close();
});

// A headless browser never hides a page, so the page's visibility is the test's to say (as a
// browser says it: document.hidden and a visibilitychange event); the rest is the real page.
test('a hidden page makes no turns and no presents, and goes on once shown', async () => {
  const { page, seen } = await open_page(browser, {
    before: () => {
      let hidden = false;
      Object.defineProperty(document, 'hidden', { get: () => hidden });
      Object.defineProperty(document, 'visibilityState',
                            { get: () => (hidden ? 'hidden' : 'visible') });
      window.set_hidden = (h) => {
        hidden = h;
        document.dispatchEvent(new Event('visibilitychange'));
      };
    },
  });
  await wait_for_canvas(page);
  await page.evaluate(() => window.set_hidden(true));
  let still = false;
  for (const until = Date.now() + 30000; !still && Date.now() < until;) {
    const first = await counters(page);
    await sleep(1000);
    const second = await counters(page);
    still = first.turns === second.turns && first.presents === second.presents;
  }
  assert.ok(still, 'the loop and the presents stop while the page is hidden');
  const hidden = await counters(page);
  await page.evaluate(() => window.set_hidden(false));
  let going = false;
  for (const until = Date.now() + 30000; !going && Date.now() < until; await sleep(50)) {
    const now = await counters(page);
    going = now.turns > hidden.turns + 10 && now.presents > hidden.presents + 2;
  }
  assert.ok(going, 'the loop and the presents go on once the page is shown');
  assert.deepEqual(seen.errors, []);
  await page.close();
});

// A browser that lacks what the page needs says so in one line, instead of a blank page.
const lacking = [
  { what: 'no WebAssembly', before: () => { delete window.WebAssembly; },
    line: 'snowfall cannot run in this browser: it has no WebAssembly.' },
  { what: 'no canvas', before: () => { HTMLCanvasElement.prototype.getContext = () => null; },
    line: 'snowfall cannot run in this browser: it has no canvas.' },
];
for (const { what, before: take_away, line } of lacking) {
  test(`a browser with ${what} gets one clear line`, async () => {
    const { page, seen } = await open_page(browser, { before: take_away });
    const body = () => page.locator('body').innerText();
    await until(body, (text) => text.trim() !== '');
    await sleep(1000);  // time for anything else to come
    assert.equal((await body()).trim(), line);
    assert.equal(await page.locator('canvas').count(), 0);
    assert.deepEqual(seen.errors, []);
    await page.close();
  });
}

// The canvas the program asks for is refused after the page's own check passed: initgraph
// fails, and the program says so as it does on the desktop.
test('a canvas refused to the program gives its failure line', async () => {
  const { page, seen } = await open_page(browser, {
    before: () => {
      const real = HTMLCanvasElement.prototype.getContext;
      let calls = 0;
      HTMLCanvasElement.prototype.getContext = function (...args) {
        return ++calls === 1 ? real.apply(this, args) : null;
      };
    },
  });
  await until(() => output(page), (text) => text !== '');
  await sleep(1500);  // time for anything else to come
  assert.equal(await output(page), 'graph error, exit\n');
  assert.deepEqual(seen.console.filter((m) => m.type === 'log').map((m) => m.text),
                   ['graph error, exit']);
  assert.equal(await page.locator('canvas').count(), 0);
  assert.deepEqual(seen.errors, []);
  await page.close();
});
