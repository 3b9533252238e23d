// The page around the demo: the start screen, the gesture that starts a run (the
// song, full screen, no pointer), the turns on requestAnimationFrame, the end and
// "play again". With ?frame=N&fps=F&size=WxH it is the test mode instead: it
// draws frame N of a run at F frames a second on a canvas of that size, once.
'use strict';

const canvas = document.getElementById('canvas');
const screen = document.getElementById('screen');
const message = document.getElementById('message');
const again = document.getElementById('again');
const params = new URLSearchParams(location.search);
const testMode = params.has('frame');

// The page's files are its own; the pictures and the glyphs come gzip-compressed.
const assets = ['background.bmp', 'boat.bmp', 'sun.bmp', 'water.bmp', 'glyphs.bin'];

// Whatever the demo prints goes to the console, one line at a time.
var Module = {
  canvas: canvas,
  print: (line) => console.log(line),
  printErr: (line) => console.error(line),
  keepFrames: testMode,
};
const runtimeReady = new Promise((resolve) => { Module.onRuntimeInitialized = resolve; });

// The bytes of a page file, unpacked when they are gzip's (a server may have
// unpacked them already, as it does when it sends them with Content-Encoding).
async function fetchBytes(name) {
  const response = await fetch(name);
  if (!response.ok) throw new Error(name + ': ' + response.status);
  const bytes = new Uint8Array(await response.arrayBuffer());
  if (bytes.length < 2 || bytes[0] != 0x1f || bytes[1] != 0x8b) return bytes;
  const unpacked = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip'));
  return new Uint8Array(await new Response(unpacked).arrayBuffer());
}

let audio = null;   // the AudioContext, made before the gesture, suspended until it
let song = null;    // the decoded song
let source = null;  // the song's player during a run
let running = false;
let frameRequest = 0;

async function load() {
  const files = await Promise.all(assets.map((name) => fetchBytes(name + '.gz')));
  await runtimeReady;
  FS.mkdir('/assets');
  assets.forEach((name, i) => FS.writeFile('/assets/' + name, files[i]));
  const code = Module._MorvelLoad();
  // 200 is the demo's code for a GL it cannot set up: here, no WebGL 2.
  if (code == 200) throw new Error('This browser cannot show the demo: it gives the page no WebGL 2.');
  if (code != 0) throw new Error('The demo cannot start (' + code + '); the console says why.');
  if (testMode) return;
  audio = new AudioContext();
  song = await audio.decodeAudioData((await fetchBytes('song.ogg')).buffer);
}

function fitCanvas() {
  const ratio = window.devicePixelRatio || 1;
  const width = Math.max(1, Math.round(canvas.clientWidth * ratio));
  const height = Math.max(1, Math.round(canvas.clientHeight * ratio));
  if (canvas.width != width) canvas.width = width;
  if (canvas.height != height) canvas.height = height;
}

// The flags of a turn (uWebScene's WebTurn).
const FrameDrawn = 1, Over = 2;
let startedAt = 0;

function turn() {
  if (!running) return;
  fitCanvas();
  const done = Module._MorvelTurn(canvas.width, canvas.height);
  if ((done & FrameDrawn) && !('firstFrameMs' in document.body.dataset))
    document.body.dataset.firstFrameMs = Math.round(performance.now() - startedAt);
  if (done & Over) {
    end();
    return;
  }
  frameRequest = requestAnimationFrame(turn);
}

function start() {
  if (running) return;
  running = true;
  startedAt = performance.now();
  delete document.body.dataset.firstFrameMs;
  document.body.dataset.state = 'running';
  screen.classList.add('hidden');
  document.body.classList.add('running');
  const whole = document.documentElement;
  if (whole.requestFullscreen && !document.fullscreenElement)
    whole.requestFullscreen().catch(() => {});
  audio.resume();
  source = new AudioBufferSourceNode(audio, { buffer: song, loop: true });
  source.connect(audio.destination);
  source.start();
  Module._MorvelBegin();
  frameRequest = requestAnimationFrame(turn);
}

// Ends the run as the demo ends: the song stops, and the page says so.
function end() {
  if (!running) return;
  running = false;
  cancelAnimationFrame(frameRequest);
  source.stop();
  source.disconnect();
  source = null;
  document.body.classList.remove('running');
  if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
  document.body.dataset.state = 'over';
  message.textContent = 'The demo is over.';
  again.classList.remove('hidden');
  screen.classList.remove('hidden');
}

// A gesture that comes while the page is still loading starts the run as soon
// as it has loaded.
let loaded = false;
let wanted = false;

function listen() {
  const gesture = (event) => {
    if (running) return;
    if (event.type == 'keydown' && event.key == 'Escape') return;
    if (!again.classList.contains('hidden') && event.target != again && event.type != 'keydown') return;
    event.preventDefault();
    if (loaded) start();
    else wanted = true;
  };
  window.addEventListener('keydown', (event) => {
    if (running && event.key == 'Escape') { end(); return; }
    gesture(event);
  });
  window.addEventListener('pointerdown', gesture);
  window.addEventListener('touchstart', gesture, { passive: false });
  document.addEventListener('fullscreenchange', () => {
    if (running && !document.fullscreenElement) end();
  });
}

if (testMode) {
  screen.classList.add('hidden');
  const [width, height] = (params.get('size') || '640x360').split('x').map(Number);
  canvas.style.width = width + 'px';
  canvas.style.height = height + 'px';
  canvas.width = width;
  canvas.height = height;
  load().then(() => {
    Module._MorvelDrawTestFrame(Number(params.get('frame')), Number(params.get('fps') || 60), width, height);
    document.body.dataset.state = 'drawn';
  }, (error) => {
    document.body.dataset.state = 'failed';
    console.error(error.message);
  });
} else {
  document.body.dataset.state = 'loading';
  listen();
  load().then(() => {
    loaded = true;
    document.body.dataset.state = 'ready';
    if (wanted) start();
  }, (error) => {
    document.body.dataset.state = 'failed';
    message.textContent = error.message;
  });
}
