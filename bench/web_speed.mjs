// Measures snowfall.html in headless Chromium beside a reference page that only puts one whole
// 640 x 480 picture on a canvas at every refresh (putImageData, nothing drawn), and beside a
// page that only waits 5 ms a turn (setTimeout, what the program's pause comes down to), and
// beside one that puts a single pixel each refresh (what a refresh costs when almost nothing is
// put), and beside the floor page that does both, in alternating rounds of the same run. Each
// page gets a browser of its own, and over the same number of seconds:
//   turns     the program's loop turns a second (its pauses, counted in the page)
//   presents  puts a second: the program's presents, the reference page's refreshes
//   renderer  CPU of Chromium's renderer processes, as a share of one core (/proc stat)
//   gpu       the same for its GPU process (software compositing here: no GPU)
// Usage: node bench/web_speed.mjs MODULES PAGE[,PAGE...] SECONDS ROUNDS ROUNDS-FILE
//        (several pages, e.g. a build before and after a change, are measured in the same rounds)
//        (MODULES: a node_modules holding playwright-core; bench/web_speed.sh passes it, and
//        sums up ROUNDS-FILE, where each round appends "page turns presents renderer gpu both")
import { appendFileSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const [modules, page_path, seconds_arg, rounds_arg, rounds_file] = process.argv.slice(2);
if (!rounds_file) {
  console.error('usage: node bench/web_speed.mjs MODULES PAGE SECONDS ROUNDS ROUNDS-FILE');
  process.exit(2);
}
const seconds = Number(seconds_arg);
const rounds = Number(rounds_arg);
const { chromium } = await import(pathToFileURL(join(resolve(modules), 'playwright-core', 'index.mjs')).href);
const chromium_path = process.env.SNOWFALL_CHROMIUM || '/usr/bin/chromium';
const ticks_per_second = 100;  // USER_HZ on Linux
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

const work = mkdtempSync(join(tmpdir(), 'snowfall-web-speed-'));
// A page that only puts a width x height picture at the canvas's corner each refresh: two
// pictures made once (white every 37th column, shifted by one between them), put in turn, so
// nothing is drawn at a refresh.
function put_page(name, width, height)
{
  const path = join(work, `${name}.html`);
  writeFileSync(path, `<!doctype html><html><head><meta charset="utf-8"><title>${name}</title></head>
<body style="background:#202020;margin:16px"><canvas width="640" height="480"></canvas><script>
  var context = document.querySelector('canvas').getContext('2d', { alpha: false });
  var pictures = [0, 1].map(function (k) {
    var image = context.createImageData(${width}, ${height});
    for (var i = 0; i < image.data.length; i += 4) {
      var white = ((i >> 2) % ${width} + k) % 37 === 0;
      image.data[i] = image.data[i + 1] = image.data[i + 2] = white ? 255 : 0;
      image.data[i + 3] = 255;
    }
    return image;
  });
  window.puts = 0;
  (function tick() {
    requestAnimationFrame(tick);
    context.putImageData(pictures[window.puts++ & 1], 0, 0);
  })();
</script></body></html>`);
  return path;
}
const reference = put_page('reference', 640, 480);
const pixel = put_page('pixel', 1, 1);  // a single pixel, white and black in turn

const sleeper = join(work, 'sleep.html');
writeFileSync(sleeper, `<!doctype html><html><head><meta charset="utf-8"><title>sleep</title></head>
<body><canvas width="640" height="480"></canvas><script>
  window.turns = 0;
  (function turn() { ++window.turns; setTimeout(turn, 5); })();
</script></body></html>`);
// The floor: both at once, the least a page that pauses 5 ms a turn and shows something each
// refresh can cost in this browser.
const floor = join(work, 'floor.html');
writeFileSync(floor, `<!doctype html><html><head><meta charset="utf-8"><title>floor</title></head>
<body><canvas width="640" height="480"></canvas><script>
  var context = document.querySelector('canvas').getContext('2d', { alpha: false });
  var pixels = [0, 255].map(function (v) {
    var image = context.createImageData(1, 1);
    image.data[0] = image.data[1] = image.data[2] = v;
    image.data[3] = 255;
    return image;
  });
  window.turns = 0;
  window.puts = 0;
  (function turn() { ++window.turns; setTimeout(turn, 5); })();
  (function tick() {
    requestAnimationFrame(tick);
    context.putImageData(pixels[window.puts++ & 1], 0, 0);
  })();
</script></body></html>`);
const pages = {};
page_path.split(',').forEach((path, i) => { pages[i ? `snowfall${i + 1}` : 'snowfall'] = path; });
Object.assign(pages, { floor, reference, sleep: sleeper, pixel });

// Chromium's processes of one browser, found by its own profile folder on their command lines.
function processes(profile)
{
  const found = [];
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    let cmdline;
    try {
      // Chromium rewrites its own command line as one string, blanks between the arguments.
      cmdline = ` ${readFileSync(`/proc/${pid}/cmdline`, 'latin1').replace(/\0/g, ' ')} `;
    } catch {
      continue;
    }
    if (!cmdline.includes(` --user-data-dir=${profile} `))
      continue;
    const type = / --type=(\S+)/.exec(cmdline);
    found.push({ pid, type: type ? type[1] : 'browser' });
  }
  return found;
}

function cpu_ticks(pid)
{
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'latin1');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return Number(fields[11]) + Number(fields[12]);  // utime, stime
  } catch {
    return 0;
  }
}

function ticks_by_type(profile)
{
  const sums = { renderer: 0, 'gpu-process': 0 };
  for (const { pid, type } of processes(profile))
    if (type in sums)
      sums[type] += cpu_ticks(pid);
  return sums;
}

async function measure(kind)
{
  const profile = mkdtempSync(join(work, 'profile-'));
  const args = process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [];
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromium_path, args, viewport: { width: 800, height: 600 } });
  try {
    const page = context.pages()[0] || await context.newPage();
    await page.goto(pathToFileURL(pages[kind]).href);
    await page.waitForSelector('canvas');
    await sleep(2000);  // past the start-up
    const count = () => page.evaluate(() => window.snowfall
      ? { turns: window.snowfall._bgi_web_sleeps() >>> 0, presents: window.snowfall._bgi_web_presents() >>> 0 }
      : { turns: window.turns || 0, presents: window.puts || 0 });
    const c0 = await count(), t0 = ticks_by_type(profile), s0 = performance.now();
    await sleep(seconds * 1000);
    const c1 = await count(), t1 = ticks_by_type(profile), s1 = performance.now();
    const span = (s1 - s0) / 1000;
    const share = (type) => (100 * (t1[type] - t0[type])) / ticks_per_second / span;
    return { turns: (c1.turns - c0.turns) / span, presents: (c1.presents - c0.presents) / span,
             renderer: share('renderer'), gpu: share('gpu-process') };
  } finally {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

try {
  for (let r = 1; r <= rounds; ++r) {
    for (const kind of Object.keys(pages)) {
      const m = await measure(kind);
      appendFileSync(rounds_file, `${kind} ${[m.turns, m.presents, m.renderer, m.gpu, m.renderer + m.gpu]
        .map((x) => x.toFixed(1)).join(' ')}\n`);
      console.log(`round ${r} ${kind.padEnd(9)}  turns/s ${m.turns.toFixed(1).padStart(6)}  ` +
                  `presents/s ${m.presents.toFixed(1).padStart(5)}  renderer ${m.renderer.toFixed(1).padStart(5)} %  ` +
                  `gpu ${m.gpu.toFixed(1).padStart(5)} %  both ${(m.renderer + m.gpu).toFixed(1).padStart(5)} %`);
    }
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
