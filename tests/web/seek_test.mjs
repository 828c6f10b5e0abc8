// Watching the page like a film, in headless Chromium: ?test&t=T starts the
// test report at the frame the native `tramotool render --start T` starts at,
// with the same hashes from there (three T); #t=60 starts at one minute; the
// control bar seeks by click (anywhere, or on a scene's mark) and the keys
// seek, pause, restart and set the volume, each landing on the frame the
// rule gives; pausing stops the frames and puts the moment in the address;
// the bar hides 2 s after the last move and then covers nothing; at the end
// Replay plays again without reloading; no console errors. Prints the seek
// latency (asked to on screen), first and later.
//   node tests/web/seek_test.mjs TRAMOTOOL PAGE_DIR
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { Checks, launch } from './chromium.mjs';
import { serve } from '../../programs/page/serve.mjs';

const [tool, pageDir] = process.argv.slice(2);
if (!tool || !pageDir) {
    console.error('usage: seek_test.mjs TRAMOTOOL PAGE_DIR');
    process.exit(2);
}
const StartTimes = [20, 61.5, 118.25];  // seconds: scene 4, scene 10, scene 16
const PitRate = 1193182, Fps = 70.086;
const checks = new Checks('web-seek');
const check = checks.check.bind(checks);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const ready = "window.demoWeb && demoWeb.phase === 'ready'";
const playing = "window.demoWeb && demoWeb.phase === 'playing' && demoWeb.firstFrameAt > 0";
const landed = 'demoWeb.lastSeek && demoWeb.lastSeek.shownAt > 0';

// The first frame whose reading on the virtual clock is at or after `seconds`.
function frameAt(seconds) {
    const clock = Math.floor(seconds * PitRate);
    if (clock <= 0) return 0;
    let i = 1;
    while (Math.floor((i - 1) * PitRate / Fps) < clock) ++i;
    return i;
}

const dir = mkdtempSync(join(tmpdir(), 'tramo-web-seek-'));
const timeline = JSON.parse(readFileSync(resolve(pageDir, 'timeline.json'), 'utf8'));
const server = await serve(pageDir, 0);
const url = `http://127.0.0.1:${server.address().port}/index.html`;
const latencies = [];

async function key(page, key, code, keyCode, text) {
    await page.send('Input.dispatchKeyEvent', { type: 'keyDown', key, code, windowsVirtualKeyCode: keyCode, text });
    await page.send('Input.dispatchKeyEvent', { type: 'keyUp', key, code, windowsVirtualKeyCode: keyCode });
}

// Asks for a seek by `act` and waits until its frame is on screen.
async function seekBy(page, act) {
    await page.eval('demoWeb.lastSeek = null');
    await act();
    await page.waitFor(landed, 10000, 'the seek to land');
    const s = await page.eval('demoWeb.lastSeek');
    latencies.push(s.shownAt - s.askedAt);
    return s;
}

async function start(page, address) {
    await page.goto(address);
    await page.waitFor(ready, 20000, 'the page to be ready');
    await page.click(640, 300);
    await page.waitFor(playing, 20000, 'the demo to play');
}

try {
    // The test mode from three moments against the native run from the same ones.
    const whole = join(dir, 'whole.hashes');
    execFileSync(tool, ['render', '--hashes', whole]);
    const wholeLines = readFileSync(whole, 'utf8').trimEnd().split('\n');
    const browser = await launch();
    try {
        const page = await browser.newPage();
        for (const t of StartTimes) {
            const native = join(dir, `start-${t}.hashes`);
            execFileSync(tool, ['render', '--start', String(t), '--hashes', native]);
            const want = readFileSync(native, 'utf8');
            await page.goto(`${url}?test&t=${t}`);
            await page.waitFor("document.getElementById('report').textContent.includes('end frames=') || " +
                               "document.getElementById('report').textContent.startsWith('error')", 120000, `?test&t=${t}`);
            const got = await page.eval("document.getElementById('report').textContent");
            const first = Number(/^index=(\d+)/.exec(got)?.[1] ?? -1);
            const lines = got.trimEnd().split('\n');
            const tailMatches = lines.slice(0, -1).every((l, k) => l === wholeLines[first + k]);
            check(got === want && first === frameAt(t) && tailMatches && lines.length - 1 === wholeLines.length - 1 - first,
                  `?test&t=${t} starts at index ${first} (the rule: ${frameAt(t)}) with the native run's hashes from there ` +
                  `(${lines.length - 1} frames)`, got.slice(0, 120) + ' | want ' + want.slice(0, 120));
        }
    } finally {
        await browser.close();
    }

    // #t=60, the keys, pausing, the bar; no console errors.
    const b2 = await launch();
    try {
        const page = await b2.newPage();
        await start(page, `${url}#t=60`);
        const first = await page.eval('demoWeb.current');
        check(first.index >= frameAt(60) && first.index <= frameAt(60) + 3 && first.seconds >= 60 && first.seconds < 60.1,
              `#t=60 starts at one minute (frame ${first.index}, ${first.seconds.toFixed(3)} s)`, JSON.stringify(first));

        // The keys, each landing on the frame the rule gives.
        let now = await page.eval('demoWeb.current');
        let s = await seekBy(page, () => key(page, 'ArrowRight', 'ArrowRight', 39));
        // The page asks from the frame on screen at the key, a frame or two after `now`.
        check(s.index === frameAt(s.value) && Math.abs(s.value - now.seconds - 5) < 0.2, `Right: 5 s on, frame ${s.index}`,
              JSON.stringify({ now, s }));
        now = await page.eval('demoWeb.current');
        s = await seekBy(page, () => key(page, 'ArrowLeft', 'ArrowLeft', 37));
        check(s.index === frameAt(s.value) && Math.abs(s.value - now.seconds + 5) < 0.2, `Left: 5 s back, frame ${s.index}`,
              JSON.stringify({ now, s }));
        now = await page.eval('demoWeb.current');
        s = await seekBy(page, () => key(page, 'PageDown', 'PageDown', 34));
        check(s.index === timeline.scenes[now.scene], `PageDown: scene ${now.scene + 1} from its first frame`,
              JSON.stringify({ now, s }));
        await sleep(1500);
        now = await page.eval('demoWeb.current');
        s = await seekBy(page, () => key(page, '[', 'BracketLeft', 219, '['));
        check(s.index === timeline.scenes[now.scene - 1], `[ more than a second into scene ${now.scene}: its start again`,
              JSON.stringify({ now, s }));
        s = await seekBy(page, () => key(page, 'Home', 'Home', 36));
        check(s.index === 0, 'Home: from the start', JSON.stringify(s));
        await sleep(1000);
        await key(page, 'ArrowDown', 'ArrowDown', 40);
        await key(page, 'ArrowDown', 'ArrowDown', 40);
        const quieter = await page.eval('demoWeb.volume()');
        await key(page, 'm', 'KeyM', 77, 'm');
        const mute = await page.eval('demoWeb.volume()');
        await key(page, 'ArrowUp', 'ArrowUp', 38);
        const louder = await page.eval('demoWeb.volume()');
        check(quieter.volume === 8 && !quieter.muted && mute.muted && louder.volume === 9 && !louder.muted,
              'Down, M and Up: volume 80 %, muted, then 90 % and heard', JSON.stringify({ quieter, mute, louder }));

        // Pause: no frames, the moment in the address; P goes on.
        await key(page, ' ', 'Space', 32, ' ');
        await sleep(300);
        const pausedAt = await page.eval('({ frames: demoWeb.frameTimes.length, now: demoWeb.current, hash: location.hash, ' +
                                         'paused: demoWeb.isPaused(), media: navigator.mediaSession.playbackState })');
        await sleep(700);
        const still = await page.eval('demoWeb.frameTimes.length');
        check(pausedAt.paused && still === pausedAt.frames && pausedAt.hash === `#t=${pausedAt.now.seconds.toFixed(2)}` &&
              pausedAt.media === 'paused', `Space pauses: no frames, the address says ${pausedAt.hash}`,
              JSON.stringify({ pausedAt, still }));
        s = await seekBy(page, () => key(page, 'ArrowRight', 'ArrowRight', 39));
        await sleep(500);
        const pausedSeek = await page.eval('({ frames: demoWeb.frameTimes.length, paused: demoWeb.isPaused() })');
        await sleep(500);
        const pausedStill = await page.eval('demoWeb.frameTimes.length');
        check(s.index === frameAt(pausedAt.now.seconds + 5) && pausedSeek.paused && pausedStill === pausedSeek.frames,
              `a seek while paused shows frame ${s.index} and stays paused`, JSON.stringify({ s, pausedSeek, pausedStill }));
        await key(page, 'p', 'KeyP', 80, 'p');
        await sleep(500);
        const resumed = await page.eval('({ frames: demoWeb.frameTimes.length, paused: demoWeb.isPaused() })');
        check(!resumed.paused && resumed.frames > pausedStill + 20, 'P goes on playing', JSON.stringify(resumed));

        // The bar: shown on a move; a click halfway seeks to the middle, a
        // mark to its scene; hidden 2 s later, when nothing is there to hit.
        await page.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: 640, y: 400 });
        const box = await page.eval("(() => { const r = document.getElementById('bar').getBoundingClientRect(); " +
                                    "return { x: r.left, y: r.top + r.height / 2, w: r.width, " +
                                    "shown: document.getElementById('controls').classList.contains('shown') }; })()");
        const total = Math.floor((timeline.frames - 2) * PitRate / Fps) / PitRate;
        s = await seekBy(page, () => page.click(box.x + box.w / 2, box.y));
        check(box.shown && Math.abs(s.value - total / 2) < total / box.w + 0.01 && s.index === frameAt(s.value),
              `a click halfway along the bar seeks to ${s.value.toFixed(2)} s of ${total.toFixed(2)}`, JSON.stringify({ box, s }));
        const mark = await page.eval("(() => { const m = document.querySelector('#bar .mark[data-scene=\"7\"]'); " +
                                     "const r = m.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; })()");
        s = await seekBy(page, () => page.click(mark.x, mark.y));
        check(s.index === timeline.scenes[6], `a click on scene 7's mark seeks to its first frame (${s.index})`, JSON.stringify(s));
        await page.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: 640, y: 300 });
        await sleep(2400);
        const hidden = await page.eval(`(() => {
            const c = document.getElementById('controls'), hit = document.elementFromPoint(${box.x + box.w / 2}, ${box.y});
            return { shown: c.classList.contains('shown'), visibility: getComputedStyle(c).visibility,
                     hit: hit ? hit.id || hit.tagName : null };
        })()`);
        check(!hidden.shown && hidden.visibility === 'hidden' && hidden.hit === 'screen',
              'the bar hides 2 s after the last move and covers nothing then', JSON.stringify(hidden));

        // The end, and Replay without reloading: the bar 3 s before the end.
        await page.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: 640, y: 400 });
        s = await seekBy(page, () => page.click(box.x + box.w * (total - 3) / total, box.y));
        await page.waitFor("demoWeb.phase === 'ended' || (demoWeb.phase === 'ready' && demoWeb.ended)", 15000, 'the end');
        const end = await page.eval("({ text: document.getElementById('status').textContent, " +
                                    "button: document.getElementById('start').textContent, focus: document.activeElement.id })");
        await page.waitFor(ready, 5000, 'ready to replay');
        await page.click(640, 300);
        await page.waitFor(playing, 5000, 'the replay');
        await sleep(1000);
        const again = await page.eval('({ now: demoWeb.current, audio: demoWeb.audioState, navigations: performance.getEntriesByType("navigation").length })');
        check(/The end/.test(end.text) && end.button === 'Replay' && end.focus === 'start' && again.now.index > 30 &&
              again.now.index < 200 && again.audio === 'worklet',
              `at the end '${end.text}' and Replay plays from the start without reloading`, JSON.stringify({ end, again }));
        const errors = page.console.filter((l) => /^(error|exception|assert)/.test(l));
        check(errors.length === 0, 'no console errors', errors.join(' | '));
    } finally {
        await b2.close();
    }

    // A phone: a tap shows the bar.
    const b3 = await launch();
    try {
        const page = await b3.newPage();
        await page.send('Emulation.setDeviceMetricsOverride', { width: 844, height: 390, deviceScaleFactor: 2, mobile: true });
        await page.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 5 });
        await page.goto(url);
        await page.waitFor(ready, 20000, 'the page to be ready');
        for (const type of ['touchStart', 'touchEnd'])
            await page.send('Input.dispatchTouchEvent', { type, touchPoints: type === 'touchEnd' ? [] : [{ x: 422, y: 200 }] });
        await page.waitFor(playing, 10000, 'a tap to start the demo');
        await sleep(2500);
        for (const type of ['touchStart', 'touchEnd'])
            await page.send('Input.dispatchTouchEvent', { type, touchPoints: type === 'touchEnd' ? [] : [{ x: 422, y: 150 }] });
        await sleep(200);
        const shown = await page.eval("document.getElementById('controls').classList.contains('shown')");
        check(shown, 'on a phone a tap on the picture shows the control bar');
    } finally {
        await b3.close();
    }
    const sorted = latencies.slice(1).sort((a, b) => a - b);
    console.log(`     seek latency, asked to on screen: first ${latencies[0].toFixed(0)} ms; later median ` +
                `${sorted[sorted.length >> 1].toFixed(0)} ms, longest ${sorted.at(-1).toFixed(0)} ms (${sorted.length} seeks)`);
} catch (e) {
    check(false, 'the test ran', e.stack);
} finally {
    server.close();
    rmSync(dir, { recursive: true, force: true });
}
checks.finish();
