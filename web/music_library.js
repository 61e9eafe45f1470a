// The browser's audio output for the music player (platform/fmod/fmod_web.cpp), linked into the
// program with --js-library. One AudioContext at the rate FSOUND_Init asks for (the browser
// converts to the output's rate) plays an AudioWorklet of ours, "tundra-music", which plays
// interleaved stereo chunks that the page's thread renders when the worklet asks for them. The
// worklet tells back at which frame of the context's clock each unbroken run of the song starts
// and ends; with the output's timestamp that gives the song's position as heard, exact to the
// frame and between updates interpolated.
//
// The page reaches it through Module.tundraMusic (see platform/fmod/fmod_web.h).

var LibraryTundraMusic = {
  $TundraMusic__deps: ['malloc', 'free'],
  $TundraMusic__postset: 'Module["tundraMusic"] = TundraMusic.pageInterface();',
  $TundraMusic: {
    // What the player keeps ahead of the output, and the most it renders at one request.
    leadSeconds: 1.0,
    chunkFrames: 8192,
    // How long the clock holds at the start while the browser has not yet let the sound start.
    waitForSound: 3,
    // A module is not bigger than this (as the native loader holds).
    maxModuleBytes: 64 * 1000 * 1000,

    context: null,
    node: null,        // the worklet's node, once its code has loaded
    analyser: null,    // between the node and the output: the loudness for level()
    rate: 44100,
    failure: '',       // why the output plays nothing, once that is known
    queued: [],        // messages for the node before it exists
    generation: 0,     // counts starts and stops: what the node says of an older one is stale
    playing: false,
    startFrame: 0,     // where the current start put the song
    runs: [],          // runs of the current start heard: {context, song, endContext, endSong} in frames
    lastPosition: -1,
    startedAt: 0,
    renderBuffer: 0,   // chunkFrames of interleaved stereo in the program's memory

    // The worklet's code, run in the AudioWorkletGlobalScope (from a blob: URL, so the page needs
    // no further file).
    workletMain: function() {
      class TundraMusicProcessor extends AudioWorkletProcessor {
        constructor(options) {
          super();
          var settings = options.processorOptions;
          this.lead = settings.leadFrames;
          this.chunk = settings.chunkFrames;
          this.chunks = [];    // Float32Arrays of interleaved stereo
          this.offset = 0;     // frames of chunks[0] played
          this.queued = 0;     // frames in chunks not yet played
          this.asked = 0;      // frames asked for and not yet received
          this.generation = -1;
          this.song = 0;       // the song's frame that plays next
          this.paused = false;
          this.running = false;  // the last quantum played song to its end
          this.stopped = true;   // nothing to play until a start
          this.port.onmessage = (event) => this.receive(event.data);
        }
        receive(m) {
          if (m.type === 'start' || m.type === 'stop') {
            this.halt(currentFrame);
            this.generation = m.generation;
            this.chunks = [];
            this.offset = this.queued = this.asked = 0;
            this.song = m.frame || 0;
            this.stopped = m.type === 'stop';
            this.ask();
          } else if (m.type === 'chunk') {
            if (m.generation !== this.generation) return;
            const frames = m.data.length / 2;
            this.chunks.push(m.data);
            this.queued += frames;
            this.asked = Math.max(0, this.asked - frames);
            this.ask();
          } else if (m.type === 'pause') {
            this.paused = m.paused;
          }
        }
        halt(atFrame) {
          if (!this.running) return;
          this.running = false;
          this.port.postMessage({type: 'halt', generation: this.generation, context: atFrame, song: this.song});
        }
        ask() {
          if (this.stopped || this.generation < 0) return;
          const missing = this.lead - this.queued - this.asked;
          if (missing < this.chunk / 2 && this.queued + this.asked > 0) return;
          const frames = Math.max(0, Math.min(this.chunk, missing));
          if (frames === 0) return;
          this.asked += frames;
          this.port.postMessage({type: 'need', generation: this.generation, frames: frames});
        }
        process(inputs, outputs) {
          const left = outputs[0][0], right = outputs[0][1] || outputs[0][0];
          const n = left.length;
          let i = 0;
          while (!this.paused && i < n && this.chunks.length > 0) {
            const chunk = this.chunks[0];
            const take = Math.min(chunk.length / 2 - this.offset, n - i);
            for (let k = 0, at = 2 * this.offset; k < take; ++k, at += 2) {
              left[i + k] = chunk[at];
              right[i + k] = chunk[at + 1];
            }
            i += take;
            this.offset += take;
            this.queued -= take;
            if (2 * this.offset >= chunk.length) {
              this.chunks.shift();
              this.offset = 0;
            }
          }
          if (i > 0 && !this.running) {
            this.running = true;
            this.port.postMessage({type: 'run', generation: this.generation, context: currentFrame, song: this.song});
          }
          this.song += i;
          if (i < n) this.halt(currentFrame + i);
          if (i > 0) this.ask();
          return true;
        }
      }
      registerProcessor('tundra-music', TundraMusicProcessor);
    },

    send: function(message, transfer) {
      if (TundraMusic.node) TundraMusic.node.port.postMessage(message, transfer || []);
      else TundraMusic.queued.push([message, transfer || []]);
    },

    // Makes the context and starts loading the worklet, or wakes the context: inside a click,
    // browsers let it sound. The browser's first context of a session takes long to make where its
    // audio output has to start first (about a second in headless Chromium here, a few ms after).
    wake: function(rate) {
      var Context = typeof AudioContext !== 'undefined' ? AudioContext
                  : typeof webkitAudioContext !== 'undefined' ? webkitAudioContext : null;
      if (!Context) return 'this browser has no Web Audio';
      if (TundraMusic.context && TundraMusic.context.sampleRate !== rate) TundraMusic.close();
      if (!TundraMusic.context) {
        try {
          TundraMusic.context = new Context({sampleRate: rate});
        } catch (e) {
          return 'the browser plays no sound at ' + rate + ' Hz (' + e.message + ')';
        }
        TundraMusic.failure = '';
        TundraMusic.rate = rate;
        if (!TundraMusic.context.audioWorklet) return TundraMusic.noWorklets;
        TundraMusic.load(TundraMusic.context);
      }
      if (TundraMusic.context.state !== 'running') TundraMusic.context.resume().catch(function() {});
      return '';
    },

    noWorklets: 'this browser runs no audio worklets here (they need https or localhost)',

    open: function(rate) {
      var why = TundraMusic.wake(rate);
      if (why) return why;
      return TundraMusic.context.audioWorklet ? '' : TundraMusic.noWorklets;
    },

    // Loads the worklet's code into `context` and makes its node, which the output then plays.
    load: function(context) {
      var code = '(' + TundraMusic.workletMain.toString() + ')();';
      var url = URL.createObjectURL(new Blob([code], {type: 'text/javascript'}));
      context.audioWorklet.addModule(url).then(function() {
        URL.revokeObjectURL(url);
        if (TundraMusic.context !== context) return;
        var node = new AudioWorkletNode(context, 'tundra-music', {
          numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
          processorOptions: {leadFrames: Math.round(TundraMusic.leadSeconds * context.sampleRate),
                             chunkFrames: TundraMusic.chunkFrames}
        });
        node.port.onmessage = function(event) { TundraMusic.hear(event.data); };
        var analyser = context.createAnalyser();
        analyser.fftSize = 1024;
        node.connect(analyser);
        analyser.connect(context.destination);
        TundraMusic.node = node;
        TundraMusic.analyser = analyser;
        var queued = TundraMusic.queued;
        TundraMusic.queued = [];
        queued.forEach(function(m) { node.port.postMessage(m[0], m[1]); });
      }, function(e) {
        URL.revokeObjectURL(url);
        if (TundraMusic.context !== context) return;
        TundraMusic.failure = 'the music cannot play: its audio worklet did not load (' + e + ')';
        console.warn('tundra: ' + TundraMusic.failure);
      });
    },

    close: function() {
      TundraMusic.stop();
      if (TundraMusic.node) TundraMusic.node.disconnect();
      if (TundraMusic.context) TundraMusic.context.close().catch(function() {});
      TundraMusic.context = TundraMusic.node = TundraMusic.analyser = null;
      TundraMusic.queued = [];
    },

    start: function(frame) {
      TundraMusic.generation++;
      TundraMusic.playing = true;
      TundraMusic.startFrame = frame;
      TundraMusic.runs = [];
      TundraMusic.lastPosition = -1;
      TundraMusic.startedAt = performance.now();
      TundraMusic.send({type: 'start', generation: TundraMusic.generation, frame: frame});
    },

    stop: function() {
      TundraMusic.generation++;
      TundraMusic.playing = false;
      TundraMusic.runs = [];
      TundraMusic.send({type: 'stop', generation: TundraMusic.generation});
    },

    // What the worklet says: it needs frames, or a run of the song started or ended.
    hear: function(m) {
      if (m.generation !== TundraMusic.generation) return;
      if (m.type === 'need') {
        if (!TundraMusic.playing) return;
        if (!TundraMusic.renderBuffer) TundraMusic.renderBuffer = _malloc(TundraMusic.chunkFrames * 8);
        for (var left = m.frames; left > 0;) {
          var frames = Math.min(left, TundraMusic.chunkFrames);
          _TundraMusicRender(TundraMusic.renderBuffer, frames);
          var at = TundraMusic.renderBuffer >> 2;
          var data = HEAPF32.slice(at, at + 2 * frames);
          TundraMusic.node.port.postMessage({type: 'chunk', generation: m.generation, data: data}, [data.buffer]);
          left -= frames;
        }
      } else if (m.type === 'run') {
        TundraMusic.runs.push({context: m.context, song: m.song, endContext: Infinity, endSong: Infinity});
        if (TundraMusic.runs.length > 32) TundraMusic.runs.shift();
      } else if (m.type === 'halt') {
        var run = TundraMusic.runs[TundraMusic.runs.length - 1];
        if (run) {
          run.endContext = m.context;
          run.endSong = m.song;
        }
      }
    },

    // The context's frame that the listener hears now.
    heardFrame: function() {
      var context = TundraMusic.context;
      var processed = context.currentTime;
      var heard = processed - (context.baseLatency || 0) - (context.outputLatency || 0);
      if (context.getOutputTimestamp && context.state === 'running') {
        var stamp = context.getOutputTimestamp();
        if (stamp.performanceTime > 0) {
          heard = stamp.contextTime + Math.max(0, performance.now() - stamp.performanceTime) / 1000;
        }
      }
      return Math.min(heard, processed) * context.sampleRate;
    },

    position: function() {
      if (!TundraMusic.context || TundraMusic.failure || !TundraMusic.playing) return -1;
      // Until the song is heard the clock holds at its start; a browser that keeps the sound off
      // (no click on the page) does not hold the show for long.
      if (TundraMusic.runs.length === 0 && TundraMusic.context.state !== 'running' &&
          performance.now() - TundraMusic.startedAt > TundraMusic.waitForSound * 1000) {
        TundraMusic.failure = 'the browser keeps the sound off (it lets a page sound only after a click on it)';
        TundraMusic.stop();
        return -1;
      }
      var heard = TundraMusic.heardFrame();
      var song = TundraMusic.startFrame;
      for (var i = TundraMusic.runs.length - 1; i >= 0; --i) {
        var run = TundraMusic.runs[i];
        if (run.context > heard) continue;
        song = heard >= run.endContext ? run.endSong : run.song + (heard - run.context);
        break;
      }
      var seconds = song / TundraMusic.rate;
      // The output's clock and the page's clock are not updated together: never step back.
      if (seconds < TundraMusic.lastPosition) seconds = TundraMusic.lastPosition;
      TundraMusic.lastPosition = seconds;
      return seconds;
    },

    offer: function(bytes, name) {
      var data = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
      if (data.length > TundraMusic.maxModuleBytes) return TundraMusic.tooBig(name, data.length);
      var at = _malloc(Math.max(1, data.length));
      HEAPU8.set(data, at);
      name = name || 'tundra.xm';
      var nameSize = lengthBytesUTF8(name) + 1;
      var namePtr = _malloc(nameSize);
      stringToUTF8(name, namePtr, nameSize);
      var answer = UTF8ToString(_TundraMusicOfferModule(at, data.length, namePtr));
      _free(namePtr);
      _free(at);
      return answer;
    },

    tooBig: function(name, size) {
      return "cannot play music module '" + name + "': " + Math.floor(size / 1000000) +
             ' MB is more than a module can be (' + TundraMusic.maxModuleBytes / 1000000 + ' MB at most)';
    },

    pageInterface: function() {
      return {
        // "" when the bytes (an ArrayBuffer or Uint8Array) can play, else the reason.
        offerModule: function(bytes, name) { return TundraMusic.offer(bytes, name); },
        // A File the visitor dropped or picked: a promise of the same.
        offerFile: function(file) {
          if (file.size > TundraMusic.maxModuleBytes) return Promise.resolve(TundraMusic.tooBig(file.name, file.size));
          return file.arrayBuffer().then(function(bytes) { return TundraMusic.offer(bytes, file.name); },
                                         function(e) { return "cannot read music module '" + file.name + "': " + e.message; });
        },
        // The module at `url` (default "tundra.xm", beside the page): a promise of the same.
        fetchModule: function(url) {
          url = url || 'tundra.xm';
          var name = url.split('/').pop() || 'tundra.xm';
          return fetch(url).then(function(response) {
            if (!response.ok) return "no music module '" + name + "' next to the page (" + response.status + ')';
            return response.arrayBuffer().then(function(bytes) { return TundraMusic.offer(bytes, name); });
          }, function(e) {
            return "cannot fetch music module '" + name + "': " + e.message;
          });
        },
        // Inside the start button's click: lets the music sound.
        unlock: function(rate) { return TundraMusic.wake(rate || 44100); },
        // The loudness (RMS) of the last 1024 frames the output played; 0 without sound.
        level: function() {
          if (!TundraMusic.analyser) return 0;
          var samples = new Float32Array(TundraMusic.analyser.fftSize);
          TundraMusic.analyser.getFloatTimeDomainData(samples);
          var sum = 0;
          for (var i = 0; i < samples.length; ++i) sum += samples[i] * samples[i];
          return Math.sqrt(sum / samples.length);
        },
        // The song's position as heard, in seconds (negative without music).
        position: function() { return TundraMusic.position(); },
        // Why the music does not sound although a module plays, or "".
        failure: function() { return TundraMusic.failure; }
      };
    }
  },

  tundra_audio_open__deps: ['$TundraMusic'],
  tundra_audio_open: function(rate, why, whySize) {
    var reason = TundraMusic.open(rate);
    if (!reason) return 1;
    stringToUTF8(reason, why, whySize);
    return 0;
  },
  tundra_audio_close__deps: ['$TundraMusic'],
  tundra_audio_close: function() { TundraMusic.close(); },
  tundra_audio_start__deps: ['$TundraMusic'],
  tundra_audio_start: function(frame) { TundraMusic.start(frame); },
  tundra_audio_stop__deps: ['$TundraMusic'],
  tundra_audio_stop: function() { TundraMusic.stop(); },
  tundra_audio_pause__deps: ['$TundraMusic'],
  tundra_audio_pause: function(paused) { TundraMusic.send({type: 'pause', paused: !!paused}); },
  tundra_audio_position__deps: ['$TundraMusic'],
  tundra_audio_position: function() { return TundraMusic.position(); },
};

mergeInto(LibraryManager.library, LibraryTundraMusic);
