// Runs the browser's music player under Node.js: the program's music code built for the browser
// (music_check.cpp), its audio output (web/music_library.js) and the output's worklet, with a
// stand-in for the browser's AudioContext whose clock this script turns, one 128-frame quantum at
// a time, letting every message between the page and the worklet arrive in between (so the
// worklet never runs dry). Writes what the worklet played and what the offline renderer gave, with
// a description that music_web_test.cpp holds against the native player.
//
//   node music_check_node.cjs MUSIC_CHECK_JS MODULE OUTDIR
'use strict';
const fs = require('fs');
const path = require('path');
const { resolveObjectURL } = require('buffer');

const [checkJs, modulePath, outDir] = process.argv.slice(2);
const rate = 44100;

// ---- The AudioWorkletGlobalScope and the AudioContext, as far as the player uses them ----
let contextFrame = 0;
Object.defineProperty(globalThis, 'currentFrame', { get: () => contextFrame });
let portForProcessor = null;
const processorClasses = {};
globalThis.AudioWorkletProcessor = class { constructor() { this.port = portForProcessor; } };
globalThis.registerProcessor = (name, cls) => { processorClasses[name] = cls; };
let processor = null;

globalThis.AudioContext = class {
  constructor(options) {
    this.sampleRate = options.sampleRate;
    this.state = 'running';
    this.destination = {};
    this.audioWorklet = {
      addModule: async (url) => { (0, eval)(await resolveObjectURL(url).text()); },
    };
  }
  get currentTime() { return contextFrame / this.sampleRate; }
  resume() { return Promise.resolve(); }
  close() { this.state = 'closed'; return Promise.resolve(); }
  createAnalyser() {
    return { fftSize: 1024, connect() {}, disconnect() {}, getFloatTimeDomainData(a) { a.fill(0); } };
  }
  getOutputTimestamp() { return { contextTime: this.currentTime, performanceTime: performance.now() }; }
};
globalThis.AudioWorkletNode = class {
  constructor(context, name, options) {
    const channel = new MessageChannel();
    portForProcessor = channel.port2;
    processor = new processorClasses[name](options);
    portForProcessor = null;
    this.port = channel.port1;
  }
  connect() {}
  disconnect() {}
};

const turn = () => new Promise((resolve) => setImmediate(resolve));
// Lets the messages go back and forth until the worklet waits for nothing.
async function settle() {
  for (let i = 0; i < 10; ++i) await turn();
  for (let i = 0; i < 10000 && (!processor || processor.asked > 0); ++i) await turn();
  for (let i = 0; i < 10; ++i) await turn();
}

async function main() {
  // The wasm handed in: this emscripten would fetch() it, which Node.js does not do for files.
  const wasmBinary = fs.readFileSync(checkJs.replace(/\.js$/, '.wasm'));
  const Module = await require(path.resolve(checkJs))({ wasmBinary });
  const music = Module.tundraMusic;
  const description = [];
  const fail = (why) => { throw new Error(why); };

  const offered = music.offerModule(fs.readFileSync(modulePath), 'song.xm');
  if (offered !== '') fail('offerModule: ' + offered);
  const refused = music.offerModule(new Uint8Array([1, 2, 3]), 'noise.xm');
  description.push('refused ' + JSON.stringify(refused));
  if (music.offerModule(fs.readFileSync(modulePath), 'song.xm') !== '') fail('offerModule again');

  // The offline renderer, as the video capture uses it.
  for (const [offRate, start, seconds] of [[44100, 0, 5], [44100, 4.5, 2], [48000, 1.5, 1]]) {
    const frames = Math.round(seconds * offRate);
    const at = Module.ccall('CheckOffline', 'number', ['number', 'number', 'number'], [offRate, start, frames]);
    if (!at) fail('CheckOffline failed');
    const file = `offline-${offRate}-${start}.raw`;
    fs.writeFileSync(path.join(outDir, file), Module.HEAPF32.slice(at >> 2, (at >> 2) + 2 * frames));
    description.push(`offline ${offRate} ${start} ${frames} ${file}`);
  }

  // Live: the show's calls while the worklet plays.
  const played = [];
  let segmentPlayed = 0, segmentStart = 0, paused = false;
  const position = () => Module.ccall('CheckPosition', 'number', [], []);
  async function run(seconds) {
    const quanta = Math.round(seconds * rate / 128);
    for (let q = 0; q < quanta; ++q) {
      const left = new Float32Array(128), right = new Float32Array(128);
      processor.process([], [[left, right]]);
      contextFrame += 128;
      const frames = new Float32Array(256);
      for (let i = 0; i < 128; ++i) frames[2 * i] = left[i], frames[2 * i + 1] = right[i];
      played.push(frames);
      await settle();
    }
    if (paused) {
      description.push(`silence ${quanta * 128}`);
    } else {
      segmentPlayed += quanta * 128;
      description.push(`play ${quanta * 128} ${segmentPlayed + processor.queued}`);
    }
    description.push(`position ${position()} ${segmentStart + segmentPlayed / rate}`);
  }
  async function seek(seconds, call) {
    call();
    segmentStart = seconds;
    segmentPlayed = 0;
    description.push(`seek ${seconds}`);
    await settle();
    description.push(`position ${position()} ${seconds}`);
  }
  await seek(0.3, () => {
    const why = Module.ccall('CheckPlay', 'string', ['number'], [0.3]);
    if (why !== '') fail('CheckPlay: ' + why);
  });
  await run(1.5);
  await seek(2.5, () => Module.ccall('CheckSeek', null, ['number'], [2.5]));
  await run(0.5);
  Module.ccall('CheckPause', null, ['number'], [1]);
  paused = true;
  await settle();
  await run(0.25);
  Module.ccall('CheckPause', null, ['number'], [0]);
  paused = false;
  await settle();
  await run(1.0);
  await seek(7.0, () => Module.ccall('CheckSeek', null, ['number'], [7.0]));
  await run(1.0);
  Module.ccall('CheckFree', null, [], []);
  description.push(`freed ${position()}`);

  const live = new Float32Array(played.length * 256);
  played.forEach((frames, i) => live.set(frames, i * 256));
  fs.writeFileSync(path.join(outDir, 'live.raw'), live);
  description.push('live live.raw');
  fs.writeFileSync(path.join(outDir, 'description.txt'), description.join('\n') + '\n');
}

main().then(() => process.exit(0), (e) => {
  console.error('music_check_node: ' + (e && e.stack || e));
  process.exit(1);
});
