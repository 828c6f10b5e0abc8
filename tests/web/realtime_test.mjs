// The real-time page in headless Chromium, as a person uses it: a real click
// on the overlay starts the sound; the samples handed to Web Audio equal
// `tramotool wav` of the song for the first 10 s; the heard position only
// moves forward and never passes what the output has played; the frame rate
// holds at the browser's (>= 55 fps, headless Chromium runs at 60 Hz); a quick
// Escape tap ends the demo within 100 ms and closes the sound. Run once with
// the AudioWorklet, once with the ScriptProcessor fallback, and once where
// Web Audio is missing (silent, same pacing); then on screens faster than
// the demo (one frame per 70.086 Hz slot), and where the page cannot play at
// all (it says why).
//   node tests/web/realtime_test.mjs TRAMOTOOL WEB_BUILD
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { Checks, launch } from './chromium.mjs';
import { serve } from '../../programs/page/serve.mjs';

const [tool, webBuild] = process.argv.slice(2);
if (!tool || !webBuild) {
    console.error('usage: realtime_test.mjs TRAMOTOOL WEB_BUILD');
    process.exit(2);
}
const Rate = 48000;
const CompareSeconds = 10;

const Cases = [
    // name, script run before the page's own, what the page should report, sound compared
    { name: 'AudioWorklet', before: '', audio: 'worklet', sound: true },
    { name: 'ScriptProcessor fallback', before: 'delete window.AudioWorkletNode;', audio: 'script-processor', sound: true },
    { name: 'no Web Audio', before: 'delete window.AudioContext; delete window.webkitAudioContext;',
      audio: 'silent: this browser has no Web Audio', sound: false },
];

// Screens faster than the demo, drawn by a stand-in requestAnimationFrame
// whose ticks fall on the screen's own grid: one demo frame per 70.086 Hz slot.
const FastScreens = [100, 144];
function fakeScreen(hz) {
    return `(() => {
        const period = 1000 / ${hz}, start = performance.now();
        let waiting = [], last = -1;
        function tick() {
            const k = Math.max(last + 1, Math.floor((performance.now() - start) / period));
            last = k;
            const callbacks = waiting;
            waiting = [];
            for (const cb of callbacks) cb(start + k * period);
            setTimeout(tick, Math.max(0, start + (k + 1) * period - performance.now()));
        }
        setTimeout(tick, period);
        window.requestAnimationFrame = (cb) => { waiting.push(cb); return 1; };
    })();`;
}

// Pages that cannot play: what the overlay says instead of getting ready.
const Refusals = [
    { name: 'no WebAssembly', before: 'delete window.WebAssembly;', blocked: [], says: 'cannot run WebAssembly' },
    { name: 'the .wasm not loading', before: '', blocked: ['*.wasm'], says: 'could not be loaded' },
];

const dir = mkdtempSync(join(tmpdir(), 'tramo-web-rt-'));
const checks = new Checks('web-realtime');
const check = checks.check.bind(checks);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The interleaved 16-bit samples of a WAV file's data chunk.
function wavSamples(path) {
    const bytes = readFileSync(path);
    for (let at = 12; at + 8 <= bytes.length;) {
        const size = bytes.readUInt32LE(at + 4);
        if (bytes.toString('latin1', at, at + 4) === 'data')
            return new Int16Array(bytes.buffer.slice(bytes.byteOffset + at + 8, bytes.byteOffset + at + 8 + size));
        at += 8 + size + (size & 1);
    }
    throw new Error(`${path}: no data chunk`);
}

execFileSync(tool, ['dump', 'module', join(dir, 'song.mxm')]);
execFileSync(tool, ['wav', join(dir, 'song.mxm'), join(dir, 'song.wav'), '--rate', String(Rate)]);
const song = wavSamples(join(dir, 'song.wav'));

const server = await serve(webBuild, 0);
const url = `http://127.0.0.1:${server.address().port}/index.html`;
const figures = [];
try {
    for (const c of Cases) {
        const browser = await launch();
        try {
            const page = await browser.newPage();
            const tap = `window.tapped = []; window.tappedFrames = 0;
                demoWeb.tap = (b) => { if (tappedFrames < ${CompareSeconds * Rate}) { tapped.push(b.slice());
                                                                           tappedFrames += b.length / 2; } };`;
            await page.send('Page.addScriptToEvaluateOnNewDocument', { source: c.before });
            await page.goto(url);
            await page.waitFor("window.demoWeb && demoWeb.phase === 'ready'", 20000,
                               'the page to be ready');
            await page.eval(tap);
            await page.click(640, 480);  // the middle of the overlay
            await page.waitFor('demoWeb.firstFrameAt > 0', 10000, 'the first frame');
            const state = await page.eval('demoWeb.audioState');
            check(state === c.audio, `${c.name}: the sound starts as '${c.audio}'`, `got '${state}'`);

            // About 11 s of the demo, looking at the heard position as it goes.
            const readings = [];
            const until = Date.now() + (CompareSeconds + 1) * 1000;
            while (Date.now() < until) {
                readings.push(await page.eval('({ heard: demoWeb.audioHeard(), counts: demoWeb.audioCounts() })'));
                await sleep(100);
            }
            if (c.sound) {
                let backwards = 0, ahead = 0;
                for (let i = 1; i < readings.length; ++i) {
                    const r = readings[i];
                    if (r.heard < readings[i - 1].heard) ++backwards;
                    if (!r.counts || r.heard > r.counts.consumed || r.counts.consumed > r.counts.posted) ++ahead;
                }
                const last = readings.at(-1);
                check(backwards === 0 && ahead === 0 && last.heard > (CompareSeconds - 1) * Rate,
                      `${c.name}: the heard position moves forward, never past what was played`,
                      `${backwards} backwards, ${ahead} ahead, last ${JSON.stringify(last)}`);

                const base64 = await page.eval(`(() => {
                    let s = '';
                    for (const b of tapped) { const u = new Uint8Array(b.buffer);
                        for (let i = 0; i < u.length; i += 8192) s += String.fromCharCode(...u.subarray(i, i + 8192)); }
                    return btoa(s); })()`);
                const bytes = Buffer.from(base64, 'base64');
                const got = new Int16Array(bytes.buffer, bytes.byteOffset, bytes.length >> 1);
                const n = CompareSeconds * Rate * 2;
                let first = -1;
                for (let i = 0; i < Math.min(n, got.length); ++i)
                    if (got[i] !== song[i]) {
                        first = i;
                        break;
                    }
                check(got.length >= n && first < 0, `${c.name}: the first ${CompareSeconds} s handed to Web Audio ` +
                      'equal tramotool wav of the song', first >= 0 ? `first difference at frame ${first >> 1}`
                                                                   : `only ${got.length >> 1} frames`);
            }

            const fps = await page.eval(`(() => { const t = demoWeb.frameTimes.filter((x) => x > demoWeb.frameTimes.at(-1) - 8000);
                return (t.length - 1) * 1000 / (t.at(-1) - t[0]); })()`);
            check(fps >= 55, `${c.name}: ${fps.toFixed(1)} frames per second over the last 8 s (>= 55)`);

            // Another tab in front: picture, sound and clock stop together, then go on.
            const look = () => page.eval('({ frames: demoWeb.frameTimes.length, heard: demoWeb.audioHeard(), ' +
                                         'now: demoWeb.now(), hidden: document.hidden })');
            const other = (await browser.send('Target.createTarget', { url: 'about:blank' })).targetId;
            await browser.send('Target.activateTarget', { targetId: other });
            await sleep(300);
            const hidden = await look();
            await sleep(1500);
            const still = await look();
            await browser.send('Target.activateTarget', { targetId: page.targetId });
            await browser.send('Target.closeTarget', { targetId: other });
            await sleep(1000);
            const again = await look();
            check(hidden.hidden && still.frames === hidden.frames && still.heard === hidden.heard &&
                  still.now - hidden.now < 50 && !again.hidden && again.frames > still.frames + 30 &&
                  (!c.sound || again.heard > still.heard),
                  `${c.name}: hidden, the page pauses picture, sound and clock together and goes on when shown`,
                  JSON.stringify({ hidden, still, again }));

            if (c.audio === 'worklet') {
                // Full screen on a double-click, out again on F11; the canvas stays 4:3 in both.
                const screen = () => page.eval("({ full: !!document.fullscreenElement, w: parseFloat(canvas.style.width), " +
                                               "h: parseFloat(canvas.style.height), ww: innerWidth, wh: innerHeight })");
                await page.eval("window.canvas = document.getElementById('screen')");
                await page.doubleClick(640, 400);
                await sleep(300);
                const full = await screen();
                await page.key('keyDown', 'F11', 'F11', 122);
                await page.key('keyUp', 'F11', 'F11', 122);
                await sleep(300);
                const windowed = await screen();
                const fits = (s) => Math.abs(s.w * 3 - s.h * 4) <= 4 && s.w <= s.ww && s.h <= s.wh && s.w >= 320;
                check(full.full && !windowed.full && fits(full) && fits(windowed),
                      `${c.name}: a double-click enters full screen, F11 leaves it, the picture 4:3 in both`,
                      JSON.stringify({ full, windowed }));
            }

            await page.eval('window.soundContext = demoWeb.audioContext');
            await page.key('keyDown', 'Escape', 'Escape', 27);
            await page.key('keyUp', 'Escape', 'Escape', 27);
            const ended = await page.waitFor('demoWeb.ended && { ...demoWeb.ended, escapeAt: demoWeb.escapeAt, ' +
                                             "sound: soundContext ? soundContext.state : 'none' }", 2000, 'the end');
            const ms = ended.at - ended.escapeAt;
            check(ended.status === 0 && ms <= 100 && (ended.sound === 'closed' || !c.sound),
                  `${c.name}: a quick Escape tap ends the demo in ${ms.toFixed(1)} ms (<= 100) and stops the sound`,
                  JSON.stringify(ended));
            if (c.audio === 'worklet') {
                const t = await page.eval('({ ready: demoWeb.readyAt, first: demoWeb.firstFrameAt - demoWeb.clickAt })');
                figures.push(`load to ready ${t.ready.toFixed(0)} ms, click to first frame ${t.first.toFixed(0)} ms`);
            }
            if (checks.failed) console.log('page console:\n  ' + page.console.slice(-10).join('\n  '));
        } finally {
            await browser.close();
        }
    }
    for (const hz of FastScreens) {
        const browser = await launch();
        try {
            const page = await browser.newPage();
            await page.send('Page.addScriptToEvaluateOnNewDocument', { source: fakeScreen(hz) });
            await page.goto(url);
            await page.waitFor("window.demoWeb && demoWeb.phase === 'ready'", 20000,
                               'the page to be ready');
            await page.click(640, 480);
            await sleep(5000);
            const fps = await page.eval(`(() => { const t = demoWeb.frameTimes.slice(20);
                return (t.length - 1) * 1000 / (t.at(-1) - t[0]); })()`);
            check(fps > 69 && fps < 70.5, `a ${hz} Hz screen: ${fps.toFixed(2)} demo frames per second (one per 70.086 Hz slot)`);
        } finally {
            await browser.close();
        }
    }

    for (const r of Refusals) {
        const browser = await launch();
        try {
            const page = await browser.newPage();
            await page.send('Page.addScriptToEvaluateOnNewDocument', { source: r.before });
            await page.send('Network.enable');
            await page.send('Network.setBlockedURLs', { urls: r.blocked });
            await page.goto(url);
            const text = await page.waitFor("document.getElementById('status').textContent.includes(" +
                                            `${JSON.stringify(r.says)}) && document.getElementById('status').textContent`,
                                            10000, `the message for ${r.name}`).catch((e) => e.message);
            check(text.includes(r.says), `${r.name}: the page says so ('${text}')`);
        } finally {
            await browser.close();
        }
    }

    const wasm = readFileSync(join(webBuild, 'tramolundevisca.wasm'));
    const js = statSync(join(webBuild, 'tramolundevisca.js')).size;
    figures.push(`.wasm ${wasm.length} bytes, ${gzipSync(wasm, { level: 9 }).length} gzipped; .js ${js} bytes`);
    for (const f of figures) console.log(`     ${f}`);
} catch (e) {
    check(false, 'the test ran', e.stack);
} finally {
    server.close();
    rmSync(dir, { recursive: true, force: true });
}
checks.finish();
