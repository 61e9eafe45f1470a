// The page around the show: the WebGL 2 check, the start screen (one button and the music's
// state), the scene bar, full screen, touch, and the test hook ?frame=N. The show itself (tundra.js)
// keeps its clock, its keys (Space, Left, Right) and draws into #canvas at 1280 x 720. What keeps
// the show from starting (a bad ?frame= or ?from=, the page's own files damaged or missing) is one
// line on the page in place of the start screen, and the page's title for the test hook.
'use strict';

const FRAMES = 10930;
const SCENE_STARTS = [0, 2160, 3960, 6540, 8340, FRAMES];
const params = new URLSearchParams(location.search);
const frameHook = params.has('frame');
const $ = (id) => document.getElementById(id);

// ?frame= and ?from= name a frame of the show: a whole number from 0 to FRAMES - 1. The reason
// a value is refused, or '' (also when the parameter is not given).
function badFrameParam(name) {
  const value = params.get(name);
  if (value === null || (/^[0-9]+$/.test(value) && Number(value) < FRAMES)) return '';
  return `?${name}= takes a frame from 0 to ${FRAMES - 1}, not '${value}'`;
}

// The one line that takes the start screen's place when the show cannot start or stops.
let lastError = '';
let stopped = false;
function stopPage(line) {
  if (stopped) return;
  stopped = true;
  $('start').hidden = true;
  $('bar').hidden = true;
  document.body.classList.remove('playing');
  $('page-error').textContent = line;
  $('page-error').hidden = false;
  document.title = 'tundra: ' + line;
}

// The show failed before its start: what the page's files left out or broke is said as such.
function cannotStart(reason) {
  reason = String(reason || lastError || 'unknown error').replace(/^tundra: |^Uncaught (Error: )?/, '');
  if (/glyph-mesh asset|glyphs\.bin|tundra\.(data|wasm)|NetworkError|fetching of the wasm|WebAssembly/i.test(reason))
    stopPage(`The page's files are damaged or incomplete (${reason}); publish them again.`);
  else
    stopPage(`The show cannot start: ${reason}`);
}

// What the show tells the page (platform/window/web_page.h), and figures for the tests.
window.tundraPage = {
  started: false,
  startPressedAt: 0,
  firstFrameMs: -1,   // from the start button to the first frame drawn
  framesDrawn: 0,     // frames drawn since the start (steps whose frame moved on)
  frame: -1,
  paused: false,
  onState(frame, paused) {
    if (frame !== this.frame) {
      this.framesDrawn++;
      if (this.firstFrameMs < 0 && this.started) this.firstFrameMs = performance.now() - this.startPressedAt;
    }
    this.frame = frame;
    this.paused = paused;
    $('position').style.left = (100 * frame / FRAMES) + '%';
  },
  onEnded() {
    document.body.classList.remove('playing');
    $('play').textContent = 'Play again';
    $('play').removeEventListener('click', start);
    $('play').onclick = () => location.assign(location.pathname);
    $('play').disabled = false;
    $('start').hidden = false;
  },
};

function webgl2Available() {
  try {
    return !!document.createElement('canvas').getContext('webgl2');
  } catch (e) {
    return false;
  }
}

function loadShow() {
  // Until the show runs, an error thrown while its files load (a missing tundra.data) stops the page.
  const onLoadError = (event) => cannotStart(event.message || (event.reason && event.reason.message) || event.reason);
  window.addEventListener('error', onLoadError);
  window.addEventListener('unhandledrejection', onLoadError);
  window.Module = {
    canvas: $('canvas'),
    print: (text) => console.log(text),
    printErr: (text) => {
      if (/^tundra: /.test(text)) lastError = text;
      console.warn(text);
    },
    // The show ended by itself: only a failure does that (the exit code says so).
    quit: (status, toThrow) => {
      if (status !== 0) tundraPage.started ? stopPage('The show stopped: ' + lastError.replace(/^tundra: /, ''))
                                           : cannotStart(lastError);
      throw toThrow;
    },
    postRun: [async () => {
      window.removeEventListener('error', onLoadError);
      window.removeEventListener('unhandledrejection', onLoadError);
      if (frameHook || stopped) return;
      await findMusic();
      if (stopped) return;
      $('play').disabled = false;
      $('play').textContent = 'Play';
    }],
    onAbort: (what) => {
      if (!tundraPage.started) cannotStart(what);
      else $('music-state').textContent = 'The show stopped: ' + what;
    },
  };
  const script = document.createElement('script');
  script.src = 'tundra.js';
  script.onerror = () => cannotStart("tundra.js is missing");
  document.body.appendChild(script);
}

// The music's state on the start screen: tundra.xm beside the page, or a module the visitor drops
// on the page or picks. The player (Module.tundraMusic, platform/fmod/fmod_web.h) checks each.
function setMusicLine(text) {
  $('music-state').textContent = text;
}

// The built-in soundtrack's title when it is what plays now, else ''.
function builtInTitle() {
  return Module.ccall('tundra_builtin_music', 'string', [], []);
}
function builtInLine() {
  const title = builtInTitle();
  return title ? `Music: the built-in soundtrack “${title}”.` : 'The show plays without music.';
}

let musicName = '';  // the module that plays, if any: one that cannot play leaves it in place
async function offerFile(file) {
  const reason = await Module.tundraMusic.offerFile(file);
  if (!reason) musicName = file.name;
  setMusicLine(reason ? `${file.name} cannot play: ${reason}. ` +
                        (musicName ? `Music: ${musicName}` : builtInLine())
                      : `Music: ${file.name}`);
}

async function findMusic() {
  const music = window.Module && Module.tundraMusic;
  if (!music) {
    setMusicLine('This page plays the show without its music.');
    return;
  }
  let reason;
  try {
    reason = await music.fetchModule('tundra.xm');
  } catch (e) {
    reason = e.message;
  }
  if (!reason) musicName = 'tundra.xm';
  setMusicLine(reason && builtInTitle() ? `${builtInLine()} Put tundra.xm beside the page for the ` +
                                           "show's own, or drop an XM module here or pick one."
             : reason ? `No music: ${reason}. The show plays without sound; drop an XM module here or pick one.`
                      : 'Music: tundra.xm');
  const pick = document.createElement('input');
  pick.type = 'file';
  pick.accept = '.xm,audio/xm,audio/x-xm';
  pick.addEventListener('change', () => pick.files[0] && offerFile(pick.files[0]));
  const label = document.createElement('label');
  label.textContent = 'Another module: ';
  label.appendChild(pick);
  $('music-pick').replaceChildren(label);
  const screen = $('start');
  screen.addEventListener('dragover', (event) => { event.preventDefault(); screen.classList.add('dragging'); });
  screen.addEventListener('dragleave', () => screen.classList.remove('dragging'));
  screen.addEventListener('drop', (event) => {
    event.preventDefault();
    screen.classList.remove('dragging');
    const file = event.dataTransfer.files[0];
    if (file) offerFile(file);
  });
}

async function start() {
  $('play').disabled = true;
  tundraPage.startPressedAt = performance.now();
  tundraPage.started = true;
  // Sound may start only from the visitor's gesture: the player unlocks it here.
  if (Module.tundraMusic) {
    try { await Module.tundraMusic.unlock(); } catch (e) { console.warn('tundra: ' + e.message); }
  }
  $('start').hidden = true;
  document.body.classList.add('playing');
  $('canvas').focus();
  Module._tundra_start();
}

function toggleFullScreen() {
  if (document.fullscreenElement) document.exitFullscreen();
  else document.documentElement.requestFullscreen().catch(() => {});
}

// The bar shows while the pointer moves (and a while after), or after a tap.
let barTimer = 0;
function showBar(ms) {
  if (!tundraPage.started || !$('start').hidden) return;
  $('bar').hidden = false;
  document.body.classList.add('pointer');
  clearTimeout(barTimer);
  barTimer = setTimeout(() => {
    if ($('bar').matches(':hover')) return showBar(ms);
    $('bar').hidden = true;
    document.body.classList.remove('pointer');
  }, ms);
}

function buildBar() {
  const scenes = $('scenes');
  for (let i = 0; i < 5; i++) {
    const part = document.createElement('div');
    part.style.width = (100 * (SCENE_STARTS[i + 1] - SCENE_STARTS[i]) / FRAMES) + '%';
    part.title = 'Scene ' + (i + 1);
    scenes.appendChild(part);
  }
  scenes.addEventListener('click', (event) => {
    const box = scenes.getBoundingClientRect();
    const at = Math.min(Math.max((event.clientX - box.left) / box.width, 0), 1);
    Module._tundra_seek(Math.min(FRAMES - 1, Math.round(at * FRAMES)));
  });
  $('fullscreen').addEventListener('click', toggleFullScreen);
}

function main() {
  if (!webgl2Available()) {
    $('no-webgl').hidden = false;
    return;
  }
  const badFrame = badFrameParam('frame') || badFrameParam('from');
  if (badFrame) {
    stopPage(badFrame + '.');
    return;
  }
  if (frameHook) {
    document.body.classList.add('frame');
    loadShow();
    return;
  }
  $('start').hidden = false;
  buildBar();
  $('play').addEventListener('click', start);
  document.addEventListener('keydown', (event) => {
    if ((event.key === 'f' || event.key === 'F') && !event.ctrlKey && !event.metaKey && !event.altKey) toggleFullScreen();
  });
  document.addEventListener('mousemove', () => showBar(2500));
  $('stage').addEventListener('pointerup', (event) => {
    if (event.pointerType !== 'touch' || !tundraPage.started) return;
    Module._tundra_toggle_pause();
    showBar(4000);
  });
  loadShow();
}

main();
