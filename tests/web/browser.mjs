// Opens snowfall.html from disk in headless Chromium and reads what a user would see: the
// title, the console, the page's errors, its text and the canvas's pixels.
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

export const page_file = process.env.SNOWFALL_PAGE;
const chromium_path = process.env.SNOWFALL_CHROMIUM || '/usr/bin/chromium';

export async function launch()
{
  // Chromium's sandbox refuses to start as root.
  const args = process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [];
  return chromium.launch({ executablePath: chromium_path, args });
}

// Loads the page in a new tab, from disk unless url is given, its viewport width x height CSS
// pixels at scale device pixels each (devicePixelRatio, which browser zoom changes too).
// clock_ms, if given, is what Date.now() says from before the page's first script on, so the
// program's time(NULL) is known. before runs in the page before anything else (to take
// something away from the browser).
export async function open_page(browser,
                                { clock_ms, before, url, width = 800, height = 600, scale = 1 } = {})
{
  const page = await browser.newPage({ viewport: { width, height }, deviceScaleFactor: scale });
  const seen = { console: [], errors: [] };
  page.on('console', (m) => seen.console.push({ type: m.type(), text: m.text() }));
  page.on('pageerror', (e) => seen.errors.push(String(e)));
  if (clock_ms !== undefined)
    await page.addInitScript((ms) => { Date.now = () => ms; }, clock_ms);
  if (before)
    await page.addInitScript(before);
  await page.goto(url ?? pathToFileURL(page_file).href);
  return { page, seen };
}

// Waits until the program has made its canvas.
export async function wait_for_canvas(page)
{
  await page.waitForSelector('canvas', { timeout: 20000 });
}

// The canvas as one bit a pixel, white 1 and black 0, row by row, most significant bit first;
// null if any pixel is neither (then what the page shows is no page of the program).
export async function canvas_bits(page)
{
  const packed = await page.evaluate(() => {
    const canvas = document.querySelector('canvas');
    const rgba = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const bits = new Uint8Array(Math.ceil(rgba.length / 4 / 8));
    for (let i = 0, p = 0; i < rgba.length; i += 4, ++p) {
      const r = rgba[i], g = rgba[i + 1], b = rgba[i + 2], a = rgba[i + 3];
      if (a !== 255 || !((r === 0 && g === 0 && b === 0) || (r === 255 && g === 255 && b === 255)))
        return null;
      if (r === 255)
        bits[p >> 3] |= 0x80 >> (p & 7);
    }
    let text = '';
    for (let i = 0; i < bits.length; i += 0x8000)
      text += String.fromCharCode.apply(null, bits.subarray(i, i + 0x8000));
    return btoa(text);
  });
  return packed === null ? null : Buffer.from(packed, 'base64');
}

// A picture of colour indices (0 black, 1 white) packed the same way.
export function pack_indices(indices)
{
  const bits = Buffer.alloc(Math.ceil(indices.length / 8));
  for (let p = 0; p < indices.length; ++p)
    if (indices[p] === 1)
      bits[p >> 3] |= 0x80 >> (p & 7);
  return bits;
}

// The program's loop turns (its pauses) and the window's presents so far.
export async function counters(page)
{
  return page.evaluate(() => ({
    turns: window.snowfall._bgi_web_sleeps() >>> 0,
    presents: window.snowfall._bgi_web_presents() >>> 0,
  }));
}
