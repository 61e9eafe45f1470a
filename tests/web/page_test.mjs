// The page in a real browser: Debian's Chromium, headless (WebGL 2 through SwiftShader), driven by
// puppeteer-core against the built page on a static server on 127.0.0.1 that this test starts.
//   node tests/web/page_test.mjs PAGE_DIR NATIVE_TUNDRA NATIVE_GLYPH_TOOL [--fps]
// Checks: no console errors; the device's rules on WebGL (rules/); ?frame=N for a frame of each scene within 35 dB PSNR of the native
// --render PNG; the page's meshes equal the native build's (their checksum); without a music
// module the line saying so appears and the show runs; a picked module plays (and one that cannot
// leaves the one beside the page); "Play again" at the end; a bad ?frame= or ?from= and damaged or
// missing glyph meshes are one line on the page and no Play. Prints the figures: PSNR per frame, the
// compressed download, the time from the start button to the first frame, and with --fps the
// frames drawn per second in each scene.
import { execFile } from 'node:child_process';
import { promises as fs, createReadStream } from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import zlib from 'node:zlib';

const run = promisify(execFile);
const [pageArg, nativeTundra, glyphTool] = process.argv.slice(2);
const pageDir = pageArg && path.resolve(pageArg);
const measureFps = process.argv.includes('--fps');
if (!pageArg || !nativeTundra || !glyphTool) {
  console.error('usage: node page_test.mjs PAGE_DIR NATIVE_TUNDRA NATIVE_GLYPH_TOOL [--fps]');
  process.exit(2);
}
const SKIP = 77;
let puppeteer;
try {
  puppeteer = (await import('puppeteer-core')).default;
} catch {
  console.log('skipped: puppeteer-core is not installed in tests/web (scripts/install-deps installs it)');
  process.exit(SKIP);
}
try {
  await fs.access(path.join(pageDir, 'tundra.js'));
} catch {
  console.log(`skipped: no page built in ${pageDir} (scripts/web --build builds it)`);
  process.exit(SKIP);
}

// A frame of each scene, away from its first frames.
const FRAMES = [1000, 3000, 5200, 7400, 9600];
const SCENE_STARTS = [0, 2160, 3960, 6540, 8340];
const MIN_PSNR = 35;

// A small XM module (as tests/xm_module.h writes it): two patterns of a looped square wave, C-4
// then C-5, repeating from the second: sound from the first row on.
function testModule() {
  const f = [];
  const u8 = (v) => f.push(v & 255);
  const u16 = (v) => { u8(v); u8(v >> 8); };
  const u32 = (v) => { u16(v & 0xffff); u16(v >>> 16); };
  const text = (t, n) => { for (let i = 0; i < n; i++) u8(i < t.length ? t.charCodeAt(i) : 0); };
  const patterns = [[[0, 0, 49], [8, 0, 97]], [[0, 0, 61]]], order = [0, 1];
  text('Extended Module: ', 17); text('music test', 20); u8(0x1a); text('hand made', 20); u16(0x0104);
  u32(276); u16(order.length); u16(1); u16(2); u16(patterns.length); u16(1); u16(1); u16(6); u16(125);
  for (let i = 0; i < 256; i++) u8(i < order.length ? order[i] : 0);
  for (const cells of patterns) {
    const packed = [];
    for (let row = 0; row < 16; row++)
      for (let channel = 0; channel < 2; channel++) {
        const cell = cells.find((c) => c[0] === row && c[1] === channel);
        const note = cell ? cell[2] : 0;
        if (note === 0) packed.push(0x80);
        else if (note === 97) packed.push(0x81, 97);
        else packed.push(0x83, note, 1);
      }
    u32(9); u8(0); u16(16); u16(packed.length);
    f.push(...packed);
  }
  const instrument = f.length;
  u32(263); text('square', 22); u8(0); u16(1); u32(40);
  while (f.length < instrument + 263) u8(0);
  u32(32); u32(0); u32(32); u8(64); u8(0); u8(1); u8(0x30); u8(0); u8(0); text('', 22);
  let previous = 0;
  for (let i = 0; i < 32; i++) { const v = i < 16 ? 64 : -64; u8(v - previous); previous = v; }
  return Buffer.from(f);
}

let passed = 0, failed = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  ok ? passed++ : failed++;
}

// ---- the static server: the page, and the native pictures under /ref/ ----

const refDir = await fs.mkdtemp(path.join(os.tmpdir(), 'tundra-page-test-'));
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm',
                '.png': 'image/png', '.data': 'application/octet-stream', '.json': 'application/json' };
const server = http.createServer(async (request, response) => {
  const url = new URL(request.url, 'http://127.0.0.1');
  const name = decodeURIComponent(url.pathname);
  if (name === '/music/tundra.xm') {
    response.writeHead(200, { 'Content-Type': 'application/octet-stream' }).end(testModule());
    return;
  }
  // Under /broken-KIND/ the page with its glyph meshes (tundra.data) cut short, zeroed, altered in
  // one bit, or missing.
  const broken = /^\/broken-(truncated|zeroed|altered|missing)\//.exec(name);
  if (broken && name.endsWith('/tundra.data')) {
    if (broken[1] === 'missing') {
      response.writeHead(404).end();
      return;
    }
    const bytes = await fs.readFile(path.join(pageDir, 'tundra.data'));
    const out = broken[1] === 'truncated' ? bytes.subarray(0, bytes.length >> 1)
              : broken[1] === 'zeroed' ? Buffer.alloc(bytes.length) : Buffer.from(bytes);
    if (broken[1] === 'altered') out[out.length >> 1] ^= 0x10;
    response.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Cache-Control': 'no-store' }).end(out);
    return;
  }
  const [root, rel] = name.startsWith('/ref/') ? [refDir, name.slice(5)]
                    : name.startsWith('/music/') ? [pageDir, name.slice(7) || 'index.html']
                    : broken || name.startsWith('/broken-') ? [pageDir, name.slice(name.indexOf('/', 1) + 1) || 'index.html']
                    : [pageDir, name.slice(1) || 'index.html'];
  const file = path.join(root, path.normalize(rel));
  // At the top, no music module is served: the page must play without one; under /music/ the
  // small test module.
  if (!file.startsWith(path.resolve(root)) || path.basename(file) === 'tundra.xm') {
    response.writeHead(404).end();
    return;
  }
  try {
    await fs.access(file);
    response.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
                              'Cache-Control': 'no-store' });
    createReadStream(file).pipe(response);
  } catch {
    response.writeHead(404).end();
  }
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const base = `http://127.0.0.1:${server.address().port}`;

let browser;
try {
  // ---- the native side: reference frames and the mesh checksum, while the browser starts ----
  const natives = Promise.all([
    ...FRAMES.map((frame) => run(nativeTundra, ['--quiet', '--render', path.join(refDir, '%05d.png'),
                                                '--from', String(frame), '--to', String(frame)])),
    run(glyphTool, [path.join(refDir, 'glyphs.bin')]),
  ]);

  browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    protocolTimeout: 600000,
    args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--window-size=1280,720',
           '--autoplay-policy=no-user-gesture-required'],
    defaultViewport: { width: 1280, height: 720, deviceScaleFactor: 1 },
  });
  const consoleErrors = [];
  const logs = [];
  async function openPage() {
    const page = await browser.newPage();
    // The pages with broken files fail as they must; their errors are the point.
    const expectsErrors = () => /\/broken-/.test(page.url());
    page.on('console', (message) => {
      logs.push(message.text());
      if (process.env.TUNDRA_TEST_VERBOSE) console.log('console:', message.type(), message.text());
      // The browser itself reports the missing module's 404 that the page expects and handles.
      const missingModule = /\/tundra\.xm$/.test(message.location()?.url || '');
      if (message.type() === 'error' && !missingModule && !expectsErrors())
        consoleErrors.push(`${page.url()}: ${message.text()}`);
    });
    page.on('pageerror', (error) => expectsErrors() || consoleErrors.push(`${page.url()}: ${error.message}`));
    page.on('requestfailed', (request) => {
      if (!/\/tundra\.xm$/.test(request.url())) consoleErrors.push(`${request.url()}: ${request.failure().errorText}`);
    });
    page.on('response', (response) => {
      if (process.env.TUNDRA_TEST_VERBOSE) console.log('response:', response.status(), response.url());
      if (response.status() >= 400 && !/\/tundra\.xm$/.test(response.url()) && !/\/broken-/.test(response.url()))
        consoleErrors.push(`${response.url()}: ${response.status()}`);
    });
    return page;
  }

  const nativeResults = await natives;
  const nativeChecksum = /mesh set checksum ([0-9a-f]+)/.exec(nativeResults.at(-1).stdout)?.[1];

  // ---- the device's rules (tests/device_rules.h) on WebGL ----
  const rulesPage = await openPage();
  await rulesPage.goto(`${base}/rules/index.html`);
  await rulesPage.waitForFunction(() => document.title.startsWith('rules:'), { timeout: 120000 });
  const rulesTitle = await rulesPage.title();
  const ruleFailures = logs.filter((l) => l.startsWith('rule '));
  check(/^rules: 0 failed of [1-9]/.test(rulesTitle),
        `the device's rules hold on WebGL (${rulesTitle})${ruleFailures.length ? ': ' + ruleFailures.join('; ') : ''}`);
  await rulesPage.close();

  // ---- ?frame=N against the native pictures ----
  const page = await openPage();
  const psnrs = [];
  for (const frame of FRAMES) {
    const started = Date.now();
    await page.goto(`${base}/index.html?frame=${frame}`);
    await page.waitForFunction((n) => document.title === `tundra frame ${n}`, { timeout: 170000 }, frame);
    const ref = `/ref/${String(frame).padStart(5, '0')}.png`;
    const result = await page.evaluate(async (refUrl) => {
      const canvas = document.getElementById('canvas');
      const image = await createImageBitmap(await (await fetch(refUrl)).blob());
      const picture = await createImageBitmap(canvas);
      const width = 1280, height = 720;
      const pixels = (source) => {
        const c = new OffscreenCanvas(width, height).getContext('2d');
        c.drawImage(source, 0, 0);
        return c.getImageData(0, 0, width, height).data;
      };
      const a = pixels(picture), b = pixels(image);
      let sum = 0, worst = 0, worstAt = 0;
      for (let i = 0; i < a.length; i += 4)
        for (let k = 0; k < 3; k++) {
          const d = a[i + k] - b[i + k];
          sum += d * d;
          if (Math.abs(d) > worst) { worst = Math.abs(d); worstAt = i / 4; }
        }
      const mse = sum / (width * height * 3);
      return { psnr: mse === 0 ? Infinity : 10 * Math.log10(255 * 255 / mse), canvas: [canvas.width, canvas.height],
               worst, worstX: worstAt % width, worstY: Math.floor(worstAt / width) };
    }, ref);
    psnrs.push({ frame, ...result });
    check(result.canvas[0] === 1280 && result.canvas[1] === 720 && result.psnr >= MIN_PSNR,
          `frame ${frame}: ${result.psnr.toFixed(2)} dB against the native picture (largest difference ` +
          `${result.worst} at ${result.worstX},${result.worstY}; ${Date.now() - started} ms)`);
  }
  const pageChecksum = logs.map((l) => /mesh set checksum ([0-9a-f]+)/.exec(l)?.[1]).find(Boolean);
  check(nativeChecksum && pageChecksum === nativeChecksum,
        `the page's meshes equal the native build's (checksum ${pageChecksum} / ${nativeChecksum})`);
  await page.close();

  // ---- without a module: the built-in soundtrack, the start button, the show running ----
  const show = await openPage();
  await show.goto(`${base}/index.html`);
  await show.waitForFunction(() => !document.getElementById('play').disabled, { timeout: 120000 });
  const line = await show.$eval('#music-state', (e) => e.textContent);
  check(/built-in soundtrack/.test(line) && /tundra\.xm/.test(line),
        `without a module the page plays its own soundtrack and says where tundra.xm goes: "${line}"`);
  await show.click('#play');
  // SwiftShader draws the busy scenes at a frame or two a second: a few frames show it runs.
  await show.waitForFunction(() => tundraPage.framesDrawn >= 3, { timeout: 180000 });
  const first = await show.evaluate(() => [tundraPage.firstFrameMs, tundraPage.frame]);
  let builtInLevel = 0;
  for (let i = 0; i < 40 && builtInLevel < 0.01; i++) {
    builtInLevel = Math.max(builtInLevel, await show.evaluate(() => Module.tundraMusic.level()));
    await new Promise((r) => setTimeout(r, 100));
  }
  check(builtInLevel > 0.01, `the built-in soundtrack sounds (level ${builtInLevel.toFixed(3)})`);
  // The clock now follows the soundtrack: on a loaded machine the busy page may starve the output a
  // while, so wait up to 60 s for it to move on.
  const waitedFrom = Date.now();
  await show.waitForFunction((f) => tundraPage.frame > f, { timeout: 60000 }, first[1]).catch(() => {});
  const later = await show.evaluate(() => tundraPage.frame);
  check(first[0] >= 0 && later > first[1], `the show runs: frame ${first[1]} -> ${later} in ` +
        `${((Date.now() - waitedFrom) / 1000).toFixed(1)} s; first frame ${first[0].toFixed(0)} ms after the start button`);
  // Space pauses: the clock stops.
  await show.keyboard.press('Space');
  await show.waitForFunction(() => tundraPage.paused, { timeout: 60000 });
  const pausedAt = await show.evaluate(() => tundraPage.frame);
  await new Promise((r) => setTimeout(r, 1500));
  const stillAt = await show.evaluate(() => [tundraPage.frame, tundraPage.paused]);
  check(stillAt[1] && stillAt[0] === pausedAt, `Space pauses the show (at frame ${pausedAt})`);
  await show.close();

  // ---- with the small module: sound in the audio graph, and the clock following it ----
  const music = await openPage();
  await music.goto(`${base}/music/index.html`);
  await music.waitForFunction(() => !document.getElementById('play').disabled, { timeout: 120000 });
  const musicLine = await music.$eval('#music-state', (e) => e.textContent);
  check(musicLine === 'Music: tundra.xm', `with a module beside the page the start screen says "${musicLine}"`);
  await music.click('#play');
  await music.waitForFunction(() => tundraPage.framesDrawn >= 3, { timeout: 180000 });
  let loudest = 0;
  for (let i = 0; i < 20 && loudest < 0.01; i++) {
    loudest = Math.max(loudest, await music.evaluate(() => Module.tundraMusic.level()));
    await new Promise((r) => setTimeout(r, 100));
  }
  // The clock moves on with the music (on a loaded machine the busy page may starve the output a
  // while: wait up to 60 s for it to move).
  const heard = await music.evaluate(() => [Module.tundraMusic.position(), tundraPage.frame]);
  await music.waitForFunction((p) => Module.tundraMusic.position() > p + 0.5, { timeout: 60000 }, heard[0])
    .catch(() => {});
  const heardLater = await music.evaluate(() => [Module.tundraMusic.position(), tundraPage.frame,
                                                 Module.tundraMusic.failure()]);
  check(loudest > 0.01 && heardLater[0] > heard[0] && heardLater[1] > heard[1],
        `the music sounds (level ${loudest.toFixed(3)}${heardLater[2] ? ', ' + heardLater[2] : ''}) and the clock ` +
        `follows it: ${heard[0].toFixed(2)} s -> ${heardLater[0].toFixed(2)} s, frame ${heard[1]} -> ${heardLater[1]}`);
  await music.close();

  // ---- a module the visitor picks plays, from the start and after a jump; a module that cannot
  // play leaves the one beside the page in its place ----
  const picked = path.join(refDir, 'tiny.xm');
  await fs.writeFile(picked, testModule());
  const damagedModule = path.join(refDir, 'broken.xm');
  await fs.writeFile(damagedModule, Buffer.from('Extended Module: not really'));
  for (const [url, file, line] of [
    ['/index.html', picked, /^Music: tiny\.xm$/],
    ['/music/index.html', damagedModule, /^broken\.xm cannot play: .*Music: tundra\.xm$/],
  ]) {
    const p = await openPage();
    await p.goto(base + url);
    await p.waitForFunction(() => !document.getElementById('play').disabled, { timeout: 120000 });
    const input = await p.$('#music-pick input[type=file]');
    await input.uploadFile(file);
    await p.waitForFunction((source) => new RegExp(source).test(document.getElementById('music-state').textContent),
                            { timeout: 30000 }, line.source).catch(() => {});
    const said = await p.$eval('#music-state', (e) => e.textContent);
    await p.click('#play');
    const plays = await p.waitForFunction(() => Module.tundraMusic.position() > 0.2, { timeout: 90000 })
      .then(() => true, () => false);
    await p.evaluate(() => Module._tundra_seek(3000));
    const seeks = await p.waitForFunction(() => Module.tundraMusic.position() > 49.5, { timeout: 90000 })
      .then(() => true, () => false);
    const where = await p.evaluate(() => Module.tundraMusic.position());
    check(line.test(said) && plays && seeks,
          `${url}, ${path.basename(file)} picked: "${said}"; the music plays (${plays}) and follows a jump to ` +
          `frame 3000 (${where.toFixed(2)} s)`);
    await p.close();
  }

  // ---- "Play again" at the end: enabled, and it plays the show again from the start ----
  const end = await openPage();
  await end.goto(`${base}/index.html?from=10900`);
  await end.waitForFunction(() => !document.getElementById('play').disabled, { timeout: 120000 });
  await end.click('#play');
  const again = await end.waitForFunction(() => {
    const play = document.getElementById('play');
    return play.textContent === 'Play again' && !play.disabled && !document.getElementById('start').hidden;
  }, { timeout: 120000 }).then(() => true, () => false);
  if (again) await Promise.all([end.waitForNavigation({ timeout: 60000 }), end.click('#play')]);
  check(again && new URL(end.url()).search === '', `at the end "Play again" is enabled and reloads the show ` +
        `from the start (${end.url()})`);
  await end.close();

  // ---- what keeps the page from starting: one line, no Play, a title for the test hook ----
  const refused = await openPage();
  for (const query of ['frame=-5', 'frame=abc', 'frame=', 'frame=NaN', 'frame=999999999', 'frame=20000',
                       'frame=1.5', 'from=-5', 'from=abc', 'from=', 'from=10930', 'from=999999999']) {
    await refused.goto(`${base}/index.html?${query}`);
    await refused.waitForFunction(() => document.title.startsWith('tundra: '), { timeout: 30000 }).catch(() => {});
    const [title, line, play] = await refused.evaluate(() => [document.title,
      document.getElementById('page-error').hidden ? '' : document.getElementById('page-error').textContent,
      !document.getElementById('start').hidden]);
    check(/takes a frame from 0 to 10929/.test(title) && line && !play && !line.includes('\n'),
          `?${query}: "${line}" (title "${title}")`);
  }
  await refused.close();
  for (const kind of ['truncated', 'zeroed', 'altered', 'missing']) {
    const p = await openPage();
    await p.goto(`${base}/broken-${kind}/index.html`);
    const said = await p.waitForFunction(() => !document.getElementById('page-error').hidden, { timeout: 120000 })
      .then(() => p.$eval('#page-error', (e) => e.textContent), () => '');
    const play = await p.evaluate(() => !document.getElementById('start').hidden && !document.getElementById('play').disabled);
    check(/files are damaged or incomplete/.test(said) && !play, `tundra.data ${kind}: "${said}", no Play`);
    await p.close();
  }

  // ---- figures: the download, and frames per second in each scene ----
  let raw = 0, compressed = 0;
  for (const name of await fs.readdir(pageDir)) {
    const file = path.join(pageDir, name);
    if (name === 'tundra.xm' || !(await fs.stat(file)).isFile()) continue;
    const bytes = await fs.readFile(file);
    raw += bytes.length;
    compressed += zlib.gzipSync(bytes, { level: 9 }).length;
  }
  console.log(`download without the module: ${(raw / 1024).toFixed(0)} KiB, ${(compressed / 1024).toFixed(0)} KiB gzipped`);
  check(compressed < 2 * 1024 * 1024, 'the compressed download is under 2 MB');
  if (measureFps) {
    for (let s = 0; s < 5; s++) {
      const p = await openPage();
      const from = SCENE_STARTS[s] + 300;
      await p.goto(`${base}/index.html?from=${from}`);
      await p.waitForFunction(() => !document.getElementById('play').disabled, { timeout: 120000 });
      await p.click('#play');
      await p.waitForFunction(() => tundraPage.framesDrawn > 2, { timeout: 180000 });
      const a = await p.evaluate(() => [tundraPage.framesDrawn, performance.now(), tundraPage.frame]);
      await new Promise((r) => setTimeout(r, 4000));
      const b = await p.evaluate(() => [tundraPage.framesDrawn, performance.now(), tundraPage.frame]);
      const seconds = (b[1] - a[1]) / 1000;
      console.log(`scene ${s + 1}: ${((b[0] - a[0]) / seconds).toFixed(1)} frames drawn a second, ` +
                  `clock ${((b[2] - a[2]) / seconds).toFixed(1)} frames a second`);
      await p.close();
    }
  }
  check(consoleErrors.length === 0, `no console errors${consoleErrors.length ? ': ' + consoleErrors.join('; ') : ''}`);
} catch (error) {
  check(false, `the browser test ran to its end: ${error.stack || error}`);
} finally {
  if (browser) await browser.close();
  server.close();
  await fs.rm(refDir, { recursive: true, force: true });
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
