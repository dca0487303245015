// snowfall.html in headless Chromium, opened from disk as a user would open it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { canvas_bits, counters, launch, open_page, pack_indices, wait_for_canvas } from './browser.mjs';
import { gif_pictures } from './gif.mjs';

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
