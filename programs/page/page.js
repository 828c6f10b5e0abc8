// The page around the demo: loads the program, starts it on a click (which is
// what lets the page play sound), and is the program's side of the web
// back-end (hosts/web/web_host.cpp calls demoWeb.*): frame pacing on
// requestAnimationFrame, the canvas, Escape, and the sound through an
// AudioWorklet (a ScriptProcessor where worklets are missing).
//
// index.html?test runs the whole demo at once on the virtual clock, silent,
// and puts the frame hashes into <pre id="report">; &stop=N halts once index
// N is shown and leaves it on the canvas at the top-left corner, 1:1.
'use strict';
(function () {
    const FrameMs = 1000 / 70.086;
    const params = new URLSearchParams(location.search);
    const testMode = params.has('test');
    const stopText = params.get('stop');
    const canvas = document.getElementById('screen');
    const overlay = document.getElementById('overlay');
    const startText = document.getElementById('start');
    const note = document.getElementById('note');
    const context2d = canvas.getContext('2d', { alpha: false });
    const image = context2d.createImageData(320, 200);

    // Page time that stops while the page is hidden, in milliseconds: the
    // silent run's clock, so picture and time pause together.
    let hiddenSince = document.hidden ? performance.now() : -1;
    let hiddenTotal = 0;
    function visibleNow() {
        const now = performance.now();
        return now - hiddenTotal - (hiddenSince >= 0 ? now - hiddenSince : 0);
    }

    // Sound. `audio` is null for a silent run.
    let audio = null;
    let heardLast = 0;

    function heardFrames() {
        const a = audio;
        if (!a || !a.reported) return heardLast;
        // The context frame being heard at the output now; the processor's last
        // report says which of our frames goes with which context frame.
        let now;
        const stamp = a.context.getOutputTimestamp ? a.context.getOutputTimestamp() : null;
        if (stamp && typeof stamp.contextTime === 'number' && stamp.contextTime > 0) now = stamp.contextTime;
        else now = a.context.currentTime - (a.context.outputLatency || a.context.baseLatency || 0);
        let heard = a.consumed - (a.frame - now * a.context.sampleRate);
        // Never ahead of what was handed to the output, never backwards.
        if (heard > a.consumed) heard = a.consumed;
        if (heard < heardLast) heard = heardLast;
        heardLast = heard;
        return heard;
    }

    function report(a, consumed, frame) {
        a.consumed = consumed;
        a.frame = frame;
        a.reported = true;
        if (a.onReport) a.onReport();
    }

    async function startAudio() {
        const Context = window.AudioContext || window.webkitAudioContext;
        if (!Context) return 'this browser has no Web Audio';
        let context;
        try {
            context = new Context({ sampleRate: 48000, latencyHint: 'interactive' });
        } catch (e) {
            try {
                context = new Context();
            } catch (e2) {
                return 'the sound could not start (' + e2.message + ')';
            }
        }
        // Resumed inside the click; the rest may follow it.
        const resumed = context.resume();
        const a = { context, node: null, port: null, queue: null, posted: 0, consumed: 0, frame: 0, reported: false };
        if (context.audioWorklet && window.AudioWorkletNode) {
            try {
                await context.audioWorklet.addModule('audio_worklet.js');
                a.node = new AudioWorkletNode(context, 'demo-stream', { numberOfInputs: 0, outputChannelCount: [2] });
                a.port = a.node.port;
                a.port.onmessage = (e) => report(a, e.data.consumed, e.data.frame);
            } catch (e) {
                a.node = null;
            }
        }
        if (!a.node && context.createScriptProcessor) {
            // Fallback where worklets are missing (they need https or localhost).
            const size = 2048;
            a.queue = [];
            let offset = 0, consumed = 0;
            a.node = context.createScriptProcessor(size, 0, 2);
            a.node.onaudioprocess = (e) => {
                const left = e.outputBuffer.getChannelData(0), right = e.outputBuffer.getChannelData(1);
                let i = 0;
                while (i < size && a.queue.length) {
                    const block = a.queue[0], frames = block.length >> 1;
                    const take = Math.min(size - i, frames - offset);
                    for (let k = 0, s = 2 * offset; k < take; ++k, s += 2) {
                        left[i + k] = block[s] / 32768;
                        right[i + k] = block[s + 1] / 32768;
                    }
                    i += take;
                    offset += take;
                    if (offset === frames) {
                        a.queue.shift();
                        offset = 0;
                    }
                }
                consumed += i;
                for (; i < size; ++i) left[i] = right[i] = 0;
                report(a, consumed, Math.round(e.playbackTime * context.sampleRate) + size);
            };
        }
        if (!a.node) {
            context.close();
            return 'this browser cannot play generated sound';
        }
        a.node.connect(context.destination);
        // Running means the output plays: it reports within a few render quanta.
        const playing = new Promise((r) => { a.onReport = r; });
        await Promise.race([resumed.then(() => playing), new Promise((r) => setTimeout(r, 1500))]);
        a.onReport = null;
        if (context.state !== 'running' || !a.reported) {
            a.node.disconnect();
            context.close();
            return 'the sound could not start';
        }
        audio = a;
        demoWeb.audioContext = context;
        return '';
    }

    function stopAudio() {
        const a = audio;
        audio = null;
        demoWeb.audioContext = null;
        if (!a) return;
        if (a.port) a.port.postMessage('stop');
        if (a.queue) a.queue.length = 0;
        a.node.disconnect();
        a.context.close();
    }

    // Frame pacing: the next 70.086 Hz slot after the last frame shown, taken
    // on the first animation frame at or after it.
    let firstSlot = -1, nextIndex = 0;  // slot k is at firstSlot + k * FrameMs
    let escapePressed = false, escapeReleased = false;
    const frameTimes = [];  // animation-frame times of the frames shown (the last few thousand)

    function waitFrame() {
        return new Promise((resolve) => {
            const tick = (t) => {
                if (firstSlot < 0) firstSlot = t;
                if (t + 0.5 < firstSlot + nextIndex * FrameMs) {
                    requestAnimationFrame(tick);
                    return;
                }
                // This frame takes the slot it waited for, or the latest one passed
                // when it comes late; a tick a little early still uses up its slot.
                nextIndex = Math.max(nextIndex, Math.floor((t - firstSlot) / FrameMs)) + 1;
                if (frameTimes.length >= 20000) frameTimes.splice(0, 10000);
                frameTimes.push(t);
                resolve();
            };
            requestAnimationFrame(tick);
        });
    }

    const channel = new MessageChannel();
    let turnWaiting = null;
    channel.port1.onmessage = () => {
        const r = turnWaiting;
        turnWaiting = null;
        if (r) r();
    };

    const demoWeb = {
        testMode,
        stopIndex: stopText !== null && /^\d+$/.test(stopText) ? Number(stopText) : -1,
        frameTimes,
        tap: null,                // tests: called with every block of samples handed to Web Audio
        readyAt: -1,              // performance.now() when the program was loaded and ready
        startedAt: -1,            // performance.now() when the program was started
        firstFrameAt: -1,         // performance.now() when the first frame was drawn
        escapeAt: -1,             // performance.now() of the last Escape press
        audioContext: null,       // the sound's AudioContext while it plays
        audioState: 'none',       // 'worklet', 'script-processor' or why the run is silent
        ended: null,

        waitFrame,
        yieldTurn() {
            return new Promise((resolve) => {
                turnWaiting = resolve;
                channel.port2.postMessage(0);
            });
        },
        show(pointer) {
            image.data.set(Module.HEAPU8.subarray(pointer, pointer + 256000));
            context2d.putImageData(image, 0, 0);
            if (demoWeb.firstFrameAt < 0) demoWeb.firstFrameAt = performance.now();
        },
        takeEscape() {
            const p = escapePressed;
            escapePressed = false;
            return p ? 1 : 0;
        },
        takeEscapeRelease() {
            const r = escapeReleased;
            escapeReleased = false;
            return r ? 1 : 0;
        },
        now: visibleNow,
        audioRate() { return audio ? audio.context.sampleRate : 0; },
        audioHeard: heardFrames,
        audioQueued() { return audio ? audio.posted - audio.consumed : 0; },
        audioPost(pointer, frames) {
            const a = audio;
            if (!a) return;
            const block = Module.HEAP16.slice(pointer >> 1, (pointer >> 1) + 2 * frames);
            a.posted += frames;
            if (demoWeb.tap) demoWeb.tap(block);
            if (a.port) a.port.postMessage(block, [block.buffer]);
            else a.queue.push(block);
        },
        audioStop: stopAudio,
        // Tests: frames handed to Web Audio and frames it has played so far.
        audioCounts() { return audio ? { posted: audio.posted, consumed: audio.consumed } : null; },
    };
    window.demoWeb = demoWeb;

    function ended(status, text, engineMs) {
        stopAudio();
        demoWeb.ended = { status, engineMs, at: performance.now() };
        if (testMode) {
            const pre = document.getElementById('report');
            pre.dataset.engineMs = engineMs.toFixed(1);
            pre.textContent = text;
            return;
        }
        overlay.className = status === 0 ? 'done' : 'failed';
        overlay.style.display = 'flex';
        startText.textContent = status === 0 ? 'The end. Reload the page to watch it again.'
                                             : 'The demo stopped (status ' + status + ').';
        note.textContent = '';
    }
    demoWeb.ended = null;
    demoWeb.end = ended;

    function fail(message) {
        overlay.style.display = 'flex';
        overlay.className = 'failed';
        startText.textContent = message;
        if (testMode) {
            document.body.className = 'test';
            document.getElementById('report').textContent = 'error: ' + message + '\n';
        }
    }

    // The canvas as large as the window allows at 4:3, in whole multiples of
    // 320 pixels across where it fits (image-rendering keeps the pixels crisp).
    function layout() {
        if (testMode) return;
        const w = window.innerWidth, h = window.innerHeight;
        let width = Math.min(w, h * 4 / 3);
        if (width >= 320) width = 320 * Math.floor(width / 320);
        canvas.style.width = Math.floor(width) + 'px';
        canvas.style.height = Math.floor(width * 3 / 4) + 'px';
    }

    function toggleFullScreen() {
        if (document.fullscreenElement) document.exitFullscreen();
        else if (document.documentElement.requestFullscreen) document.documentElement.requestFullscreen().catch(() => {});
    }

    window.addEventListener('resize', layout);
    document.addEventListener('visibilitychange', () => {
        // Hidden: no animation frames, so the picture stops; the sound and the
        // silent clock stop with it and go on together when shown again.
        if (document.hidden) {
            hiddenSince = performance.now();
            if (audio) audio.context.suspend();
        } else {
            if (hiddenSince >= 0) hiddenTotal += performance.now() - hiddenSince;
            hiddenSince = -1;
            if (audio) audio.context.resume();
        }
    });
    window.addEventListener('keydown', (e) => {
        if (e.key === 'Escape') {
            escapePressed = true;
            demoWeb.escapeAt = performance.now();
            e.preventDefault();
        } else if (e.key === 'F11' && !testMode) {
            e.preventDefault();
            if (!e.repeat) toggleFullScreen();
        }
    });
    window.addEventListener('keyup', (e) => {
        if (e.key === 'Escape') escapeReleased = true;
    });
    canvas.addEventListener('dblclick', toggleFullScreen);

    if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
        fail('This browser cannot run WebAssembly, which the demo needs. Any current browser can.');
        return;
    }

    let ready = false, starting = false;
    async function start() {
        if (!ready || starting) return;
        starting = true;
        overlay.className = 'busy';
        startText.textContent = 'Starting\u2026';
        const why = await startAudio();
        escapePressed = escapeReleased = false;  // keys before the start are not for the demo
        demoWeb.audioState = why ? 'silent: ' + why : (audio.port ? 'worklet' : 'script-processor');
        overlay.style.display = 'none';
        if (why) {
            // Said where it is seen while the demo plays, for a few seconds.
            const toast = document.getElementById('toast');
            toast.textContent = 'Playing without sound: ' + why + '.';
            toast.style.display = 'block';
            setTimeout(() => { toast.style.display = 'none'; }, 8000);
            console.warn('tramolundevisca: playing without sound: ' + why);
        }
        demoWeb.startedAt = performance.now();
        Module.callMain([]);
    }
    overlay.addEventListener('click', start);

    window.Module = {
        print: (text) => console.log(text),
        printErr: (text) => console.warn(text),
        onAbort: (what) => fail('The demo failed: ' + what),
        onRuntimeInitialized() {
            ready = true;
            demoWeb.readyAt = performance.now();
            if (testMode) {
                document.body.className = 'test';
                overlay.style.display = 'none';
                demoWeb.startedAt = performance.now();
                Module.callMain([]);
                return;
            }
            overlay.className = '';
            startText.textContent = 'Click to start';
        },
    };
    // A network failure while loading the .wasm surfaces only as a rejected promise.
    window.addEventListener('unhandledrejection', (e) => {
        if (!ready) fail('The program could not be loaded (' + (e.reason && e.reason.message || e.reason) + ').');
    });
    layout();
    const script = document.createElement('script');
    script.src = 'tramolundevisca.js';
    script.onerror = () => fail('The program (tramolundevisca.js) could not be loaded.');
    document.body.appendChild(script);
})();
