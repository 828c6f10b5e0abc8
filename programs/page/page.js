// The page around the demo: loads the program, starts it on the viewer's
// click or key (which is what lets the page play sound), and is the program's
// side of the web back-end (hosts/web/web_host.cpp calls demoWeb.*): frame
// pacing on requestAnimationFrame, the canvas, Escape, and the sound through
// an AudioWorklet (a ScriptProcessor where worklets are missing).
//
// The program runs from load: it builds its start-up data and then waits in
// demoWeb.waitStart() until the viewer starts it; the sound's AudioContext and
// its processor are made (suspended) before that, so the start only resumes
// the context and draws. After the end the program waits there again to play
// once more (Replay).
//
// Watching it like a film: Space or P pauses, Left/Right go 5 s back and on,
// PageUp/PageDown (or [ and ]) to the previous and next scene start, Home
// restarts, Up/Down set the volume, M mutes; a control bar shows on mouse
// move, tap or key and hides after 2 s. index.html#t=SECONDS and #scene=N
// start there; pausing puts the moment in the address bar. A seek lands on
// exactly the frame the virtual-clock run shows there (runtime/seek.h): the
// page asks, the program jumps at its next frame and says where it is.
//
// The single-file build (make web-single) carries the program, its module and
// the sound processor inline, in <script type="text/plain"> elements with the
// ids inline-program, inline-wasm (base64), inline-worklet and inline-timeline.
//
// index.html?test runs the whole demo at once on the virtual clock, silent,
// and puts the frame hashes into <pre id="report">; &stop=N halts once index
// N is shown and leaves it on the canvas at the top-left corner, 1:1; &t=S
// starts the run at S seconds.
'use strict';
(function () {
    const FrameMs = 1000 / 70.086;
    const PitRate = 1193182;
    const params = new URLSearchParams(location.search);
    const testMode = params.has('test');
    const stopText = params.get('stop');
    const byId = (id) => document.getElementById(id);
    const canvas = byId('screen');
    const overlay = byId('overlay');
    const button = byId('start');
    const statusLine = byId('status');
    const note = byId('note');
    const touch = window.matchMedia && matchMedia('(pointer: coarse)').matches;
    const inline = (id) => { const e = byId(id); return e ? e.textContent : null; };

    // Page time that stops while the page is hidden or the demo paused, in
    // milliseconds: the silent run's clock, so picture and time stop together.
    let paused = false;
    let stoppedSince = document.hidden ? performance.now() : -1;
    let stoppedTotal = 0;
    function visibleNow() {
        const now = performance.now();
        return now - stoppedTotal - (stoppedSince >= 0 ? now - stoppedSince : 0);
    }
    // Hidden or paused: no frames (waitFrame holds them), the sound and the
    // silent clock stopped; both go on together.
    function updateRunning() {
        const run = !document.hidden && !paused;
        if (!run && stoppedSince < 0) {
            stoppedSince = performance.now();
            if (audio) audio.context.suspend();
        } else if (run && stoppedSince >= 0) {
            stoppedTotal += performance.now() - stoppedSince;
            stoppedSince = -1;
            if (audio) audio.context.resume();
        }
    }

    // Sound. `audio` is the sound of the run playing now (null for a silent
    // run); `prepared` the next run's, made before the viewer starts it.
    let audio = null, prepared = null;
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

    function workletUrl() {
        const text = inline('inline-worklet');
        // A data: URL, which a page from disk may load (its blob: URLs it may not).
        return text ? 'data:text/javascript;charset=utf-8,' + encodeURIComponent(text) : 'audio_worklet.js';
    }

    // The context (suspended until a gesture resumes it) and its processor:
    // prepared.ready gives the sound or why there is none.
    function prepareAudio() {
        const Context = window.AudioContext || window.webkitAudioContext;
        const none = (why) => ({ context: null, resumed: null, ready: Promise.resolve(why) });
        if (!Context) return none('this browser has no Web Audio');
        let context;
        try {
            context = new Context({ sampleRate: 48000, latencyHint: 'interactive' });
        } catch (e) {
            try {
                context = new Context();
            } catch (e2) {
                return none('the sound could not start (' + e2.message + ')');
            }
        }
        const a = { context, node: null, port: null, queue: null, offset: 0, posted: 0, consumed: 0, frame: 0,
                    reported: false, gain: context.createGain ? context.createGain() : null };
        const ready = (async () => {
            if (context.audioWorklet && window.AudioWorkletNode) {
                try {
                    await context.audioWorklet.addModule(workletUrl());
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
                a.played = 0;
                a.node = context.createScriptProcessor(size, 0, 2);
                a.node.onaudioprocess = (e) => {
                    const left = e.outputBuffer.getChannelData(0), right = e.outputBuffer.getChannelData(1);
                    let i = 0;
                    while (i < size && a.queue.length) {
                        const block = a.queue[0], frames = block.length >> 1;
                        const take = Math.min(size - i, frames - a.offset);
                        for (let k = 0, s = 2 * a.offset; k < take; ++k, s += 2) {
                            left[i + k] = block[s] / 32768;
                            right[i + k] = block[s + 1] / 32768;
                        }
                        i += take;
                        a.offset += take;
                        if (a.offset === frames) {
                            a.queue.shift();
                            a.offset = 0;
                        }
                    }
                    a.played += i;
                    for (; i < size; ++i) left[i] = right[i] = 0;
                    report(a, a.played, Math.round(e.playbackTime * context.sampleRate) + size);
                };
            }
            if (!a.node) {
                context.close();
                return 'this browser cannot play generated sound';
            }
            if (a.gain) a.node.connect(a.gain).connect(context.destination);
            else a.node.connect(context.destination);
            applyVolume(a);
            return a;
        })();
        return { context, resumed: null, ready };
    }

    // Inside the viewer's gesture: the one call that needs it.
    function resumeAudio() {
        const p = prepared;
        if (p && p.context && !p.resumed) p.resumed = p.context.resume();
    }

    // The prepared sound, playing: '' once it plays, else why the run is silent.
    async function startAudio() {
        const p = prepared;
        prepared = null;
        if (!p.context) return p.ready;
        if (!p.resumed) p.resumed = p.context.resume();
        const a = await p.ready;
        if (typeof a === 'string') return a;
        // Running means the output plays: it reports within a few render quanta.
        const playing = new Promise((r) => { a.onReport = r; });
        await Promise.race([p.resumed.then(() => playing), new Promise((r) => setTimeout(r, 1500))]);
        a.onReport = null;
        if (a.context.state !== 'running' || !a.reported) {
            a.node.disconnect();
            a.context.close();
            return 'the sound could not start';
        }
        audio = a;
        heardLast = 0;
        demoWeb.audioContext = a.context;
        return '';
    }

    // A seek: what is queued from before it is dropped, counted as played.
    function flushAudio() {
        const a = audio;
        if (!a) return;
        if (a.port) {
            a.port.postMessage('flush');
        } else {
            for (const block of a.queue) a.played += block.length >> 1;
            a.played -= a.offset;
            a.queue.length = 0;
            a.offset = 0;
        }
    }

    // Volume in tenths, 0..10, and mute, on the sound playing and the next.
    let volume = 10, muted = false;
    function applyVolume(a) {
        if (a && a.gain) a.gain.gain.value = muted ? 0 : volume / 10;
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

    // Paused, the program waits here; a seek while paused lets frames through
    // until the one it lands on is on screen.
    let heldTick = null, letThrough = 0;
    function releaseFrame() {
        const h = heldTick;
        heldTick = null;
        if (h) requestAnimationFrame(h);
    }

    function waitFrame() {
        return new Promise((resolve) => {
            const tick = (t) => {
                if (paused && letThrough <= 0) {
                    heldTick = tick;
                    return;
                }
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
                if (paused) --letThrough;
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

    // The picture: the program's 320x200 frame, scaled sharp to the canvas's
    // whole device pixels as the video capture scales it: nearest-neighbour to
    // the smallest integer multiple at least as large (the blocks canvas),
    // then one smooth step down, so only pixels on a block edge are blends and
    // every row comes out the same height to within one blended pixel. In test
    // mode the canvas is the frame itself, 1:1.
    const image = new ImageData(320, 200);
    for (let i = 3; i < 256000; i += 4) image.data[i] = 255;  // opaque black until the first frame
    const source = document.createElement('canvas');
    source.width = 320;
    source.height = 200;
    const sourceDraw = source.getContext('2d', { alpha: false });
    const blocks = document.createElement('canvas');
    const blocksDraw = blocks.getContext('2d', { alpha: false });
    const screenDraw = canvas.getContext('2d', { alpha: false });

    function present() {
        if (testMode) {
            screenDraw.putImageData(image, 0, 0);
            return;
        }
        sourceDraw.putImageData(image, 0, 0);
        blocksDraw.imageSmoothingEnabled = false;
        blocksDraw.drawImage(source, 0, 0, blocks.width, blocks.height);
        screenDraw.imageSmoothingEnabled = true;
        screenDraw.imageSmoothingQuality = 'low';
        screenDraw.drawImage(blocks, 0, 0, canvas.width, canvas.height);
    }

    // The largest 4:3 that fits the window, in whole device pixels, centred
    // on a device pixel.
    function layout() {
        if (testMode) return;
        const ratio = window.devicePixelRatio || 1;
        const dw = Math.floor(window.innerWidth * ratio + 0.01), dh = Math.floor(window.innerHeight * ratio + 0.01);
        let w, h;
        if (dw * 3 >= dh * 4) {
            h = dh;
            w = Math.min(dw, Math.round(dh * 4 / 3));
        } else {
            w = dw;
            h = Math.min(dh, Math.round(dw * 3 / 4));
        }
        w = Math.max(w, 1);
        h = Math.max(h, 1);
        const style = canvas.style;
        style.left = Math.floor((dw - w) / 2) / ratio + 'px';
        style.top = Math.floor((dh - h) / 2) / ratio + 'px';
        style.width = w / ratio + 'px';
        style.height = h / ratio + 'px';
        if (canvas.width !== w || canvas.height !== h) {
            canvas.width = w;
            canvas.height = h;
            blocks.width = 320 * Math.ceil(w / 320);
            blocks.height = 200 * Math.ceil(h / 200);
            present();
        }
    }

    // Keeps the screen on while the demo plays (where the browser lets it).
    let wakeLock = null, wantAwake = false;
    function keepAwake(on) {
        wantAwake = on;
        if (!on) {
            if (wakeLock) wakeLock.release().catch(() => {});
            wakeLock = null;
            return;
        }
        if (wakeLock || !navigator.wakeLock || document.hidden) return;
        navigator.wakeLock.request('screen').then((lock) => {
            if (!wantAwake) {
                lock.release().catch(() => {});
                return;
            }
            wakeLock = lock;
            lock.addEventListener('release', () => { if (wakeLock === lock) wakeLock = null; });
        }, () => {});
    }

    let shown = 0;  // frames shown in this run

    const demoWeb = {
        testMode,
        stopIndex: stopText !== null && /^\d+$/.test(stopText) ? Number(stopText) : -1,
        frameTimes,
        tap: null,                // tests: called with every block of samples handed to Web Audio
        readyAt: -1,              // performance.now() when the program was first ready to start
        clickAt: -1,              // performance.now() of the viewer's start (click or key)
        startedAt: -1,            // performance.now() when the run was let go
        firstFrameAt: -1,         // performance.now() when the run's first frame was drawn
        escapeAt: -1,             // performance.now() of the last Escape press
        audioContext: null,       // the sound's AudioContext while it plays
        audioState: 'none',       // 'worklet', 'script-processor' or why the run is silent
        ended: null,
        phase: 'loading',         // 'loading', 'ready', 'starting', 'playing', 'ended' or 'failed'
        wakeLocked: () => !!wakeLock,
        startSeconds: -1,         // where the run starts (#t=, #scene=, &t=), -1 from the start
        current: { index: -1, seconds: 0, scene: 0 },  // the frame presented last (on screen from the next frame)
        lastSeek: null,           // the last seek: { askedAt, landedAt, shownAt, index }
        isPaused: () => paused,
        volume: () => ({ volume, muted }),

        waitFrame,
        waitStart,
        yieldTurn() {
            return new Promise((resolve) => {
                turnWaiting = resolve;
                channel.port2.postMessage(0);
            });
        },
        show(pointer) {
            image.data.set(Module.HEAPU8.subarray(pointer, pointer + 256000));
            present();
            ++shown;
            if (demoWeb.firstFrameAt < 0) demoWeb.firstFrameAt = performance.now();
            const s = demoWeb.lastSeek;
            if (s && s.landedAt >= 0 && s.shownAt < 0) s.shownAt = performance.now();
        },
        shownFrame(index, seconds, scene, pending) {
            demoWeb.current = { index, seconds, scene };
            const s = demoWeb.lastSeek;
            if (s && s.landedAt < 0 && !pending) {
                s.landedAt = performance.now();
                s.index = index;
                if (paused) letThrough = 1;  // one more frame puts it on screen
            }
            updateControls();
        },
        // Tests: draws 320x200 RGBA pixels as a frame.
        showPixels(rgba) {
            image.data.set(rgba);
            present();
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
        audioFlush: flushAudio,
        // Tests: frames handed to Web Audio and frames it has played so far.
        audioCounts() { return audio ? { posted: audio.posted, consumed: audio.consumed } : null; },
    };
    window.demoWeb = demoWeb;

    function say(text) { statusLine.textContent = text; }
    function setPhase(phase) {
        demoWeb.phase = phase;
        overlay.classList.toggle('busy', phase === 'loading' || phase === 'starting');
    }
    const minutes = (s) => Math.floor(s / 60) + ':' + String(Math.floor(s % 60)).padStart(2, '0');

    function ended(status, text, engineMs) {
        const early = demoWeb.escapeAt > demoWeb.startedAt;
        stopAudio();
        keepAwake(false);
        demoWeb.ended = { status, engineMs, at: performance.now() };
        if (testMode) {
            const pre = byId('report');
            pre.dataset.engineMs = engineMs.toFixed(1);
            pre.textContent = text;
            return;
        }
        setPhase('ended');
        paused = false;
        letThrough = 0;
        heldTick = null;
        updateRunning();
        showControls(false);
        if (navigator.mediaSession) navigator.mediaSession.playbackState = 'none';
        overlay.classList.add(status === 0 ? 'done' : 'failed');
        overlay.style.display = '';
        note.hidden = true;
        if (status !== 0) {
            say('The demo stopped (status ' + status + ').');
            button.hidden = true;
            return;
        }
        say(early ? 'You stopped the demo at ' + minutes(demoWeb.current.seconds) + '.' : 'The end. Thank you for watching.');
        button.textContent = 'Replay';
        button.hidden = false;
        button.focus();
        prepared = prepareAudio();  // for Replay, suspended until then
    }
    demoWeb.end = ended;

    function fail(message) {
        setPhase('failed');
        overlay.style.display = '';
        overlay.classList.add('failed');
        button.hidden = true;
        say(message);
        if (testMode) {
            document.body.className = 'test';
            byId('report').textContent = 'error: ' + message + '\n';
        }
    }

    function toggleFullScreen() {
        if (document.fullscreenElement) {
            document.exitFullscreen().catch(() => {});
            return;
        }
        const root = document.documentElement;
        if (!root.requestFullscreen) return;
        root.requestFullscreen().then(() => {
            // A phone turned sideways gives the 4:3 picture the whole screen.
            if (touch && screen.orientation && screen.orientation.lock) screen.orientation.lock('landscape').catch(() => {});
        }, () => {});
    }

    // Starting: the viewer's click or key, kept when it comes before the
    // program is ready; the program waits in waitStart() until the run is let go.
    let wanted = false, letGo = null, startText = '';

    function waitStart() {
        return new Promise((resolve) => {
            letGo = resolve;
            if (demoWeb.readyAt < 0) demoWeb.readyAt = performance.now();
            const wasEnd = demoWeb.phase === 'ended';
            setPhase('ready');
            if (wanted) {
                wanted = false;
                begin();
            } else if (!wasEnd) {
                say(startText || 'Ready.');
            }
        });
    }

    function request() {
        const phase = demoWeb.phase;
        if (phase !== 'loading' && phase !== 'ready' && phase !== 'ended') return;
        demoWeb.clickAt = performance.now();
        demoWeb.firstFrameAt = -1;
        resumeAudio();
        if (phase === 'ready') {
            begin();
        } else {
            wanted = true;
            say(phase === 'loading' ? 'It starts as soon as it has loaded\u2026' : 'Starting\u2026');
        }
    }

    async function begin() {
        setPhase('starting');
        say('Starting\u2026');
        const why = await startAudio();
        escapePressed = escapeReleased = false;  // keys before the start are not for the demo
        demoWeb.audioState = why ? 'silent: ' + why : (audio.port ? 'worklet' : 'script-processor');
        overlay.style.display = 'none';
        overlay.classList.remove('done', 'failed');
        if (why) {
            // Said where it is seen while the demo plays, for a few seconds.
            const toast = byId('toast');
            toast.textContent = 'Playing without sound: ' + why + '.';
            toast.style.display = 'block';
            setTimeout(() => { toast.style.display = 'none'; }, 8000);
            console.warn('tramolundevisca: playing without sound: ' + why);
        }
        setPhase('playing');
        keepAwake(true);
        if (navigator.mediaSession) navigator.mediaSession.playbackState = 'playing';
        shown = 0;
        firstSlot = -1;
        nextIndex = 0;
        demoWeb.ended = null;
        demoWeb.startedAt = performance.now();
        const go = letGo;
        letGo = null;
        go();
    }

    window.addEventListener('resize', layout);
    document.addEventListener('visibilitychange', () => {
        // Hidden: no animation frames, so the picture stops; the sound and the
        // silent clock stop with it and go on together when shown again.
        updateRunning();
        if (!document.hidden && wantAwake) keepAwake(true);  // the browser lets go of the lock while hidden
    });
    // Seeking and pausing, while the demo plays.
    let timeline = null;  // { frames, scenes: [first frame of step 1..19] } (timeline.json)
    const frameSeconds = (index) => index <= 0 ? 0 : Math.floor((index - 1) * PitRate / 70.086) / PitRate;
    const totalSeconds = () => timeline ? frameSeconds(timeline.frames - 1) : 0;
    const sceneSeconds = (step) => frameSeconds(timeline.scenes[step - 1]);
    const playing = () => demoWeb.phase === 'playing';

    function seek(kind, value) {
        if (!playing()) return;
        demoWeb.lastSeek = { kind, value, askedAt: performance.now(), landedAt: -1, shownAt: -1, index: -1 };
        Module['_demo_page_seek_' + kind](value);
        if (paused) {
            letThrough = Infinity;  // until it lands
            releaseFrame();
        }
        showControls(true);
    }
    const seekBy = (seconds) => seek('seconds', Math.max(0, demoWeb.current.seconds + seconds));
    // The previous scene start: this scene's own when more than a second in.
    function sceneStep(direction) {
        const now = demoWeb.current.seconds, scene = demoWeb.current.scene;
        if (!timeline) return seek('scene', Math.min(19, Math.max(1, scene + direction)));
        if (direction > 0) {
            for (let step = 1; step <= 19; ++step) if (sceneSeconds(step) > now + 0.01) return seek('scene', step);
            return;
        }
        for (let step = 19; step >= 1; --step) if (sceneSeconds(step) < now - 1) return seek('scene', step);
        seek('frame', 0);
    }

    function setPaused(on) {
        if (!playing() || paused === on) return;
        paused = on;
        letThrough = 0;
        updateRunning();
        if (!on) releaseFrame();
        keepAwake(!on);
        // The moment, to copy and share.
        if (on && history.replaceState) history.replaceState(null, '', '#t=' + demoWeb.current.seconds.toFixed(2));
        if (navigator.mediaSession) navigator.mediaSession.playbackState = on ? 'paused' : 'playing';
        showControls(true);
        updateControls();
    }

    function setVolume(tenths, mute) {
        volume = Math.max(0, Math.min(10, tenths));
        muted = mute;
        applyVolume(audio);
        showControls(true);
        updateControls();
    }

    // The control bar: shown on mouse move, tap or key, hidden 2 s later
    // (kept while paused or while the pointer is on it).
    const controls = byId('controls'), bar = byId('bar'), fill = byId('fill'), clock = byId('clock');
    const playButton = byId('play'), muteButton = byId('mute'), volumeInput = byId('volume');
    let hideTimer = 0, overBar = false, lastText = '';
    function showControls(on) {
        clearTimeout(hideTimer);
        const shownNow = on && playing();
        controls.classList.toggle('shown', shownNow);
        document.body.classList.toggle('idle', playing() && !shownNow);
        if (shownNow && !paused && !overBar) hideTimer = setTimeout(() => showControls(false), 2000);
        if (shownNow) updateControls();
    }
    function updateControls() {
        if (!controls.classList.contains('shown')) return;
        const total = totalSeconds(), now = demoWeb.current.seconds;
        const text = minutes(now) + (total ? ' / ' + minutes(total) : '');
        if (text !== lastText) {
            clock.textContent = lastText = text;
            bar.setAttribute('aria-valuenow', String(Math.floor(now)));
            bar.setAttribute('aria-valuetext', text);
        }
        if (total) fill.style.width = Math.min(100, 100 * now / total).toFixed(2) + '%';
        playButton.textContent = paused ? '\u25b6' : '\u275a\u275a';
        playButton.setAttribute('aria-label', paused ? 'Play' : 'Pause');
        muteButton.classList.toggle('off', muted || volume === 0);
        muteButton.setAttribute('aria-label', muted ? 'Unmute' : 'Mute');
        volumeInput.value = String(volume);
        if (navigator.mediaSession && navigator.mediaSession.setPositionState && total)
            try {
                navigator.mediaSession.setPositionState({ duration: total, position: Math.min(now, total), playbackRate: 1 });
            } catch (e) { /* a browser that refuses the figures */ }
    }
    function placeMarks() {
        const total = totalSeconds();
        bar.setAttribute('aria-valuemax', String(Math.ceil(total)));
        for (let step = 1; step <= 19; ++step) {
            const mark = document.createElement('span');
            mark.className = 'mark';
            mark.style.left = (100 * sceneSeconds(step) / total).toFixed(3) + '%';
            mark.title = 'Scene ' + step + ' (' + minutes(sceneSeconds(step)) + ')';
            mark.dataset.scene = String(step);
            bar.appendChild(mark);
        }
    }
    // The bar: a press seeks there (a scene mark to the scene's start).
    bar.addEventListener('pointerdown', (e) => {
        e.preventDefault();
        const total = totalSeconds();
        if (e.target.dataset && e.target.dataset.scene) return seek('scene', Number(e.target.dataset.scene));
        const r = bar.getBoundingClientRect();
        if (total && r.width > 0) seek('seconds', Math.max(0, Math.min(1, (e.clientX - r.left) / r.width)) * total);
    });
    controls.addEventListener('pointerenter', () => { overBar = true; showControls(true); });
    controls.addEventListener('pointerleave', () => { overBar = false; showControls(true); });
    playButton.addEventListener('click', () => setPaused(!paused));
    byId('restart').addEventListener('click', () => seek('frame', 0));
    muteButton.addEventListener('click', () => setVolume(volume, !muted));
    volumeInput.addEventListener('input', () => setVolume(Number(volumeInput.value), false));
    byId('full').addEventListener('click', toggleFullScreen);
    for (const type of ['pointermove', 'pointerdown'])
        byId('stage').addEventListener(type, () => showControls(true));

    // The system's media keys and lock screen.
    if (navigator.mediaSession && !testMode) {
        const session = navigator.mediaSession;
        try {
            if (window.MediaMetadata)
                session.metadata = new MediaMetadata({ title: 'Tramolundevisca', artist: 'A real-time demo',
                                                       artwork: [{ src: 'icon.svg', type: 'image/svg+xml' }] });
            const actions = {
                play: () => setPaused(false), pause: () => setPaused(true),
                seekbackward: () => seekBy(-5), seekforward: () => seekBy(5),
                previoustrack: () => sceneStep(-1), nexttrack: () => sceneStep(1),
                seekto: (d) => seek('seconds', Math.max(0, d.seekTime)),
            };
            for (const name in actions)
                try {
                    session.setActionHandler(name, actions[name]);
                } catch (e) { /* an action this browser does not know */ }
        } catch (e) { /* no media session after all */ }
    }

    // index.html#t=SECONDS (or M:SS) and #scene=N: where the run starts, or a
    // seek when the address changes while it plays.
    function linkTarget() {
        const h = new URLSearchParams(location.hash.slice(1));
        const t = h.get('t'), scene = h.get('scene');
        if (t !== null) {
            const m = /^(?:(\d+):)?(\d+(?:\.\d*)?)$/.exec(t);
            if (m) return { kind: 'seconds', value: (m[1] ? 60 * Number(m[1]) : 0) + Number(m[2]) };
        }
        if (scene !== null && /^\d+$/.test(scene) && scene >= 1 && scene <= 19) return { kind: 'scene', value: Number(scene) };
        return null;
    }
    window.addEventListener('hashchange', () => {
        const target = linkTarget();
        if (target && playing()) seek(target.kind, target.value);
    });

    window.addEventListener('keydown', (e) => {
        const k = e.key;
        if (k === 'Escape') {
            escapePressed = true;
            demoWeb.escapeAt = performance.now();
            e.preventDefault();
            setPaused(false);  // the program reads the key at its next frame
            return;
        }
        if (k === 'F11' && !testMode) {
            e.preventDefault();
            if (!e.repeat) toggleFullScreen();
            return;
        }
        if (!playing()) return;
        // A focused control keeps its own keys: Space and Enter press a
        // button, the arrows move the volume slider.
        const tag = e.target && e.target.tagName;
        if ((tag === 'BUTTON' && (k === ' ' || k === 'Enter')) || (tag === 'INPUT' && /^Arrow/.test(k))) return;
        const keys = {
            ' ': () => setPaused(!paused), p: () => setPaused(!paused), Pause: () => setPaused(!paused),
            ArrowLeft: () => seekBy(-5), ArrowRight: () => seekBy(5),
            PageUp: () => sceneStep(-1), '[': () => sceneStep(-1), PageDown: () => sceneStep(1), ']': () => sceneStep(1),
            Home: () => seek('frame', 0),
            ArrowUp: () => setVolume(volume + 1, false), ArrowDown: () => setVolume(volume - 1, false),
            m: () => setVolume(volume, !muted),
        };
        const action = keys[k.length === 1 ? k.toLowerCase() : k];
        if (!action || e.ctrlKey || e.altKey || e.metaKey) return;
        e.preventDefault();
        if (k === ' ' && e.repeat) return;
        action();
        showControls(true);
    });
    window.addEventListener('keyup', (e) => {
        if (e.key === 'Escape') escapeReleased = true;
    });
    canvas.addEventListener('dblclick', toggleFullScreen);
    overlay.addEventListener('click', request);  // the button's click too, and Enter or Space on it

    if (!testMode) {
        button.hidden = false;
        button.focus();
        note.hidden = false;
        if (touch) note.textContent = 'Tap the picture for the controls, double-tap for full screen; turned sideways, ' +
                                      'it fills the screen.';
        setPhase('loading');
        say('Loading\u2026');
    }

    if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
        fail('This browser cannot run WebAssembly, which the demo needs. Any current browser can.');
        return;
    }
    if (!testMode) prepared = prepareAudio();

    // The module: fetched and compiled as it arrives, from the start, with the
    // bytes loaded shown; from the page itself in the single-file build.
    function progress(loaded, total) {
        if (demoWeb.phase !== 'loading' || wanted) return;
        const kb = (n) => Math.round(n / 1024) + ' KB';
        say(total >= loaded && total > 0 ? 'Loading\u2026 ' + kb(loaded) + ' of ' + kb(total)
                                         : 'Loading\u2026 ' + kb(loaded));
    }
    function compileModule() {
        const text = inline('inline-wasm');
        if (text !== null) {
            const raw = atob(text.trim());
            const bytes = new Uint8Array(raw.length);
            for (let i = 0; i < raw.length; ++i) bytes[i] = raw.charCodeAt(i);
            return WebAssembly.compile(bytes);
        }
        return fetch('tramolundevisca.wasm').then((response) => {
            if (!response.ok) throw new Error('tramolundevisca.wasm: ' + response.status + ' ' + response.statusText);
            const total = Number(response.headers.get('Content-Length')) || 0;
            if (!response.body || !WebAssembly.compileStreaming) return response.arrayBuffer().then(WebAssembly.compile);
            let loaded = 0;
            const reader = response.body.getReader();
            const counted = new ReadableStream({
                async pull(controller) {
                    const { done, value } = await reader.read();
                    if (done) {
                        controller.close();
                        return;
                    }
                    loaded += value.length;
                    progress(loaded, total);
                    controller.enqueue(value);
                },
            });
            return WebAssembly.compileStreaming(new Response(counted, { headers: { 'Content-Type': 'application/wasm' } }));
        });
    }
    // The seek bar's map of the scenes and the length.
    if (!testMode) {
        const text = inline('inline-timeline');
        (text !== null ? Promise.resolve(JSON.parse(text)) : fetch('timeline.json').then((r) => r.json()))
            .then((map) => {
                timeline = map;
                placeMarks();
            }, () => {});  // a bar without marks or length
    }

    const fromDisk = location.protocol === 'file:';
    const compiled = compileModule();
    compiled.catch((e) => {
        if (fromDisk) fail('Opened from disk, the browser will not let the page load its program. Serve this folder ' +
                           '(for example "python3 -m http.server" in it, then open http://localhost:8000/), or ' +
                           'open the single-file page, tramolundevisca.html, instead.');
        else fail('The program could not be loaded (' + (e && e.message || e) + ').');
    });

    window.Module = {
        print: (text) => console.log(text),
        printErr: (text) => console.warn(text),
        onAbort: (what) => fail('The demo failed: ' + what),
        instantiateWasm(imports, done) {
            compiled.then((module) => WebAssembly.instantiate(module, imports).then((instance) => done(instance, module)))
                .catch(() => {});  // said by the handler above
            return {};
        },
        onRuntimeInitialized() {
            // Where the run starts: asked before main, the program starts there.
            const t = params.get('t');
            const start = testMode ? (t !== null && Number(t) > 0 ? { kind: 'seconds', value: Number(t) } : null)
                                   : linkTarget();
            if (start) {
                Module['_demo_page_seek_' + start.kind](start.value);
                startText = start.kind === 'seconds' ? 'It starts at ' + minutes(start.value) + '.'
                                                     : 'It starts at scene ' + start.value + '.';
            }
            if (testMode) {
                document.body.className = 'test';
                overlay.style.display = 'none';
                setPhase('playing');
                demoWeb.readyAt = demoWeb.startedAt = performance.now();
            } else if (!wanted) {
                say('Getting ready\u2026');
            }
            Module.callMain([]);
        },
    };
    // A failure while loading surfaces only as a rejected promise.
    window.addEventListener('unhandledrejection', (e) => {
        if (demoWeb.phase === 'loading') fail('The program could not be loaded (' + (e.reason && e.reason.message || e.reason) + ').');
    });
    layout();
    const script = document.createElement('script');
    const program = inline('inline-program');
    if (program !== null) {
        script.textContent = program;
    } else {
        script.src = 'tramolundevisca.js';
        script.onerror = () => fail('The program (tramolundevisca.js) could not be loaded.');
    }
    document.body.appendChild(script);
})();
