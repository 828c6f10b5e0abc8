// The page as its visitors meet it, in headless Chromium: opened from disk
// (the folder says what to do within a second; the single-file page plays),
// without JavaScript, by keyboard alone, clicked while still loading on a slow
// link, at desktop and phone sizes (the picture the largest 4:3 that fits,
// its 200 rows the same height to within one device pixel, no clipped text),
// the end after an early Escape and playing again, the screen kept awake
// while playing, the page's meta tags, icon and preview, no failed request
// and no console error. Prints the page's weight per file and the load and
// start times over five runs.
//   node tests/web/page_test.mjs TRAMOTOOL PAGE_DIR SINGLE_HTML
import { readdirSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';
import { Checks, decodePng, launch } from './chromium.mjs';
import { serve } from '../../programs/page/serve.mjs';

const [, pageDir, single] = process.argv.slice(2);
if (!pageDir || !single) {
    console.error('usage: page_test.mjs TRAMOTOOL PAGE_DIR SINGLE_HTML');
    process.exit(2);
}
const checks = new Checks('web-page');
const check = checks.check.bind(checks);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const ready = "window.demoWeb && demoWeb.phase === 'ready'";
const playing = "window.demoWeb && demoWeb.phase === 'playing' && demoWeb.firstFrameAt > 0";
// 160 KB before seeking came in; its snapshots and replays add about 9 KB to
// the program, which only costs of engine speed would win back (-Oz: 20 %).
const MaxGzipBytes = 170000;

// Desktop windows and a phone on its side (at its own pixel ratio).
const Sizes = [
    { width: 1280, height: 700, ratio: 1 },
    { width: 1920, height: 950, ratio: 1 },
    { width: 844, height: 390, ratio: 3, mobile: true },
];
const Phones = [
    { width: 390, height: 844 }, { width: 844, height: 390 }, { width: 360, height: 740 }, { width: 320, height: 568 },
];

async function emulate(page, { width, height, ratio = 1, mobile = false }) {
    await page.send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: ratio, mobile });
    await page.send('Emulation.setTouchEmulationEnabled', mobile ? { enabled: true, maxTouchPoints: 5 } : { enabled: false });
    if (mobile) await page.send('Emulation.setEmitTouchEventsForMouse', { enabled: true, configuration: 'mobile' });
}

// Failed requests (status 400 and up, or not answered) seen by a page.
function watchRequests(browser, page) {
    const failed = [];
    browser.on((m) => {
        if (m.sessionId !== page.sessionId) return;
        if (m.method === 'Network.responseReceived' && m.params.response.status >= 400)
            failed.push(`${m.params.response.status} ${m.params.response.url}`);
        if (m.method === 'Network.loadingFailed' && !m.params.canceled) failed.push(`failed ${m.params.errorText}`);
    });
    return failed;
}

const consoleErrors = (page) => page.console.filter((l) => /^(error|exception|assert)/.test(l));

const server = await serve(pageDir, 0);
const base = `http://127.0.0.1:${server.address().port}/`;
const url = `${base}index.html`;
const fileUrl = 'file://' + resolve(pageDir, 'index.html');
const singleUrl = 'file://' + resolve(single);

async function withPage(fn, before = '') {
    const browser = await launch();
    try {
        const page = await browser.newPage();
        if (before) await page.send('Page.addScriptToEvaluateOnNewDocument', { source: before });
        return await fn(page, browser);
    } finally {
        await browser.close();
    }
}

try {
    // From disk, the folder: the browser refuses the module; the page says
    // so (and what to do) within a second.
    await withPage(async (page) => {
        const started = Date.now();
        await page.send('Page.navigate', { url: fileUrl });
        const text = await page.waitFor("window.demoWeb && demoWeb.phase === 'failed' && document.getElementById('status').textContent",
                                        5000, 'the message from disk').catch((e) => e.message);
        const ms = Date.now() - started;
        check(/from disk/.test(text) && /Serve this folder/.test(text) && /tramolundevisca\.html/.test(text) &&
              ms <= 1000, `opened from disk, the folder's page says what to do in ${ms} ms (<= 1000)`, text);
    });

    // From disk, the single file: ready, starts on a click, plays with sound.
    await withPage(async (page) => {
        await page.goto(singleUrl);
        await page.waitFor(ready, 20000, 'the single-file page to be ready');
        await page.click(20, 20);
        await page.waitFor(playing, 10000, 'the single-file page to play');
        const before = await page.eval('demoWeb.frameTimes.length');
        await sleep(1000);
        const after = await page.eval('({ frames: demoWeb.frameTimes.length, audio: demoWeb.audioState })');
        check(after.frames > before + 40 && after.audio === 'worklet' && consoleErrors(page).length === 0,
              `the single-file page plays from disk (${after.frames - before} frames in 1 s, sound: ${after.audio})`,
              JSON.stringify(after) + ' ' + consoleErrors(page).join(' | '));
    });

    // Without JavaScript: the message in view, on top of the stage.
    await withPage(async (page) => {
        await page.send('Emulation.setScriptExecutionDisabled', { value: true });
        await page.goto(url);
        const seen = await page.eval(`(() => {
            const p = document.querySelector('noscript p') || document.querySelector('noscript');
            if (!p || !p.getBoundingClientRect) return null;
            const r = p.getBoundingClientRect();
            const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
            return { text: p.textContent, width: r.width, onTop: top === p || p.contains(top),
                     loading: document.getElementById('status').textContent };
        })()`);
        check(seen && /needs JavaScript/.test(seen.text) && seen.width > 0 && seen.onTop && seen.loading === '',
              'without JavaScript the page shows why it cannot play (and no "Loading")', JSON.stringify(seen));
    });

    // Keyboard alone: the start button has the focus; Enter (then, on a
    // fresh page, Space) starts it.
    for (const [key, code, keyCode, text] of [['Enter', 'Enter', 13, '\r'], [' ', 'Space', 32, ' ']]) {
        await withPage(async (page) => {
            await page.goto(url);
            await page.waitFor(ready, 20000, 'the page to be ready');
            const focus = await page.eval("({ id: document.activeElement.id, tag: document.activeElement.tagName })");
            await page.send('Input.dispatchKeyEvent', { type: 'keyDown', key, code, windowsVirtualKeyCode: keyCode, text });
            await page.send('Input.dispatchKeyEvent', { type: 'keyUp', key, code, windowsVirtualKeyCode: keyCode });
            const started = await page.waitFor(playing, 5000, 'the start').then(() => true, () => false);
            check(focus.id === 'start' && focus.tag === 'BUTTON' && started,
                  `keyboard alone: the focused start button starts it on ${code}`, JSON.stringify(focus));
        });
    }

    // A slow link: the bytes loaded shown; a click while loading is kept, and
    // the demo starts (with sound) as soon as it is ready.
    await withPage(async (page, browser) => {
        await page.send('Network.enable');
        await page.send('Network.emulateNetworkConditions',
                        { offline: false, latency: 100, downloadThroughput: 150 * 1024, uploadThroughput: 50 * 1024 });
        await page.goto(url);
        await page.waitFor("/KB of/.test(document.getElementById('status').textContent)", 10000, 'progress');
        const shown = await page.eval("document.getElementById('status').textContent");
        await page.click(640, 350);
        const kept = await page.eval("({ phase: demoWeb.phase, text: document.getElementById('status').textContent })");
        await page.waitFor(playing, 30000, 'the kept click to start the demo');
        const audio = await page.eval('demoWeb.audioState');
        check(kept.phase === 'loading' && /as soon as/.test(kept.text) && audio === 'worklet',
              `a slow link shows '${shown}'; a click while loading starts it when ready, with sound`,
              JSON.stringify({ kept, audio }));
    });

    // The picture at three sizes: the largest 4:3 that fits, in device
    // pixels, and one-pixel stripes come out as 200 rows of equal height to
    // within one device pixel.
    await withPage(async (page) => {
        await page.goto(url);
        await page.waitFor(ready, 20000, 'the page to be ready');
        await page.eval("document.getElementById('overlay').style.display = 'none'");
        for (const size of Sizes) {
            await emulate(page, size);
            await sleep(200);
            const dw = size.width * size.ratio, dh = size.height * size.ratio;
            const ideal = Math.min(dw, dh * 4 / 3) * Math.min(dh, dw * 3 / 4);
            const frame = (rows) => `demoWeb.showPixels(new Uint8Array(256000).map((v, i) => ` +
                                    `(i & 3) === 3 || ${rows} ? 255 : 0))`;
            // All white: where the picture is.
            await page.eval(frame('true'));
            const shot = await page.screenshot(0, 0, size.width, size.height);
            let left = shot.width, right = -1, top = shot.height, bottom = -1;
            for (let y = 0; y < shot.height; ++y)
                for (let x = 0; x < shot.width; ++x)
                    if (shot.rgba[4 * (y * shot.width + x)] > 128) {
                        left = Math.min(left, x);
                        right = Math.max(right, x);
                        top = Math.min(top, y);
                        bottom = Math.max(bottom, y);
                    }
            const w = right - left + 1, h = bottom - top + 1;
            const coverage = (w * h) / ideal;
            check(shot.width === dw && coverage >= 0.97 && Math.abs(w * 3 - h * 4) <= 4,
                  `${size.width}x${size.height} at ${size.ratio}x: the picture ${w}x${h} device pixels, ` +
                  `${(coverage * 100).toFixed(1)} % of the largest 4:3 (>= 97 %)`, `screenshot ${shot.width} wide`);
            // Stripes: even rows white. Row edges where the middle column
            // crosses half brightness, placed between pixel centres.
            await page.eval(frame('(((i >> 2) / 320 | 0) % 2 === 0)'));
            const stripes = await page.screenshot(0, 0, size.width, size.height);
            const x = left + (w >> 1);
            const value = (y) => stripes.rgba[4 * (y * stripes.width + x)];
            const edges = [top - 0.5];
            for (let y = top; y < bottom; ++y) {
                const a = value(y), b = value(y + 1);
                if ((a - 127.5) * (b - 127.5) < 0) edges.push(y + (127.5 - a) / (b - a));
            }
            edges.push(bottom + 0.5);
            const heights = edges.slice(1).map((e, i) => e - edges[i]);
            const spread = Math.max(...heights) - Math.min(...heights);
            check(heights.length === 200 && spread <= 1,
                  `${size.width}x${size.height} at ${size.ratio}x: 200 rows of ${Math.min(...heights).toFixed(2)} to ` +
                  `${Math.max(...heights).toFixed(2)} device pixels (spread <= 1)`, `${heights.length} rows`);
        }
    });

    // Phones: no text clipped or off screen, touch words, the picture 4:3.
    for (const phone of Phones) {
        await withPage(async (page) => {
            await emulate(page, { ...phone, ratio: 3, mobile: true });
            await page.goto(url);
            await page.waitFor(ready, 20000, 'the page to be ready');
            const look = await page.eval(`(() => {
                const out = [];
                for (const e of document.querySelectorAll('#panel > *')) {
                    if (e.hidden || e.tagName === 'NOSCRIPT') continue;
                    const r = e.getBoundingClientRect();
                    if (r.left < 0 || r.right > innerWidth + 0.5 || r.top < 0 || r.bottom > innerHeight + 0.5 ||
                        e.scrollWidth > e.clientWidth + 1)
                        out.push(e.tagName + '#' + e.id + ' ' + JSON.stringify(r));
                }
                return { clipped: out, note: document.getElementById('note').textContent };
            })()`);
            check(look.clipped.length === 0 && /tap/i.test(look.note) && !/Escape|click|F11/.test(look.note),
                  `${phone.width}x${phone.height} phone: every line of the start screen in view, touch words`,
                  JSON.stringify(look));
        });
    }

    // The end after an early Escape, then play again; the screen kept awake
    // only while playing.
    const fakeLock = `window.locks = { requested: 0, released: 0 };
        Object.defineProperty(navigator, 'wakeLock', { value: { request: async () => {
            ++locks.requested; const t = new EventTarget();
            t.release = async () => { ++locks.released; t.dispatchEvent(new Event('release')); }; return t; } } });`;
    await withPage(async (page) => {
        await page.goto(url);
        await page.waitFor(ready, 20000, 'the page to be ready');
        await page.click(640, 350);
        await page.waitFor(playing, 5000, 'the start');
        await sleep(1500);
        const awake = await page.eval('({ ...locks, locked: demoWeb.wakeLocked() })');
        await page.key('keyDown', 'Escape', 'Escape', 27);
        await page.key('keyUp', 'Escape', 'Escape', 27);
        await page.waitFor("demoWeb.ended && document.getElementById('start').textContent === 'Replay'", 3000,
                           'the end');
        const end = await page.eval("({ text: document.getElementById('status').textContent, focus: " +
                                    "document.activeElement.id, locks: { ...locks }, locked: demoWeb.wakeLocked() })");
        check(/stopped/.test(end.text) && !/The end/.test(end.text) && end.focus === 'start',
              `an early Escape: '${end.text}', and Replay has the focus`, JSON.stringify(end));
        check(awake.requested === 1 && awake.locked && end.locks.released === 1 && !end.locked,
              'the screen is kept awake while playing and let go at the end', JSON.stringify({ awake, end }));
        await page.waitFor(ready, 5000, 'ready to play again');
        await page.click(640, 350);
        await page.waitFor(playing, 5000, 'playing again');
        const first = await page.eval('demoWeb.frameTimes.length');
        await sleep(1000);
        const again = await page.eval("({ frames: demoWeb.frameTimes.length, audio: demoWeb.audioState, " +
                                      "overlay: getComputedStyle(document.getElementById('overlay')).display })");
        check(again.frames > first + 40 && again.audio === 'worklet' && again.overlay === 'none',
              'Replay plays the demo again, with sound, without reloading', JSON.stringify(again));
    }, fakeLock);

    // Page basics: meta tags, icon, preview, the notice; no failed request,
    // no console error.
    await withPage(async (page, browser) => {
        await page.send('Network.enable');
        const failed = watchRequests(browser, page);
        await page.goto(url);
        await page.waitFor(ready, 20000, 'the page to be ready');
        await sleep(500);
        const meta = await page.eval(`(() => {
            const m = (s) => { const e = document.querySelector(s); return e ? e.getAttribute('content') : ''; };
            const icon = document.querySelector('link[rel=icon]');
            const flashes = document.getElementById('flashes');
            return { description: m('meta[name=description]'), title: m('meta[property="og:title"]'),
                     ogDescription: m('meta[property="og:description"]'), image: m('meta[property="og:image"]'),
                     icon: icon && icon.getAttribute('href'), flashes: flashes && flashes.textContent,
                     flashesShown: !!flashes && flashes.getBoundingClientRect().height > 0,
                     label: document.getElementById('screen').getAttribute('aria-label'),
                     live: document.getElementById('status').getAttribute('aria-live') };
        })()`);
        const preview = decodePng(readFileSync(resolve(pageDir, meta.image || 'preview.png')));
        let lit = 0;
        for (let i = 0; i < preview.width * preview.height; ++i) if (preview.rgba[4 * i] + preview.rgba[4 * i + 1] > 60) ++lit;
        check(meta.description.length > 40 && meta.title && meta.ogDescription && meta.icon && meta.label &&
              meta.live === 'polite' && preview.width === 1200 && preview.height === 630 && lit > 20000,
              'description, Open Graph tags, a 1200x630 preview of a frame, an icon, a labelled canvas, a live status',
              JSON.stringify({ ...meta, preview: [preview.width, preview.height, lit] }));
        check(/flash/.test(meta.flashes) && meta.flashesShown, `the start screen says '${meta.flashes}'`);
        await page.click(640, 350);
        await page.waitFor(playing, 5000, 'the start');
        await sleep(1000);
        check(failed.length === 0 && consoleErrors(page).length === 0, 'no failed request, no console error',
              failed.concat(consoleErrors(page)).join(' | '));
    });

    // The server serves a page folder, never a build tree.
    const refused = await serve(resolve(pageDir, '..'), 0).then((s) => { s.close(); return ''; }, (e) => e.message);
    check(/build tree/.test(refused), `serve.mjs refuses the build tree ('${refused}')`);

    // Weight, and the load and start times over five runs (figures only).
    let gzip = 0, brotli = 0;
    const lines = [];
    for (const name of readdirSync(pageDir).sort()) {
        const bytes = readFileSync(resolve(pageDir, name));
        const g = gzipSync(bytes, { level: 9 }).length;
        const b = brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
        lines.push(`${name} ${bytes.length} bytes, gzip ${g}, brotli ${b}`);
        if (name !== 'preview.png') {  // fetched by link previews, not by the page
            gzip += g;
            brotli += b;
        }
    }
    for (const line of lines) console.log(`     ${line}`);
    check(gzip <= MaxGzipBytes, `the page loads ${gzip} bytes gzip (${brotli} brotli), at most ${MaxGzipBytes}`);
    const runs = [];
    for (let i = 0; i < 5; ++i)
        runs.push(await withPage(async (page) => {
            await page.goto(url);
            await page.waitFor(ready, 20000, 'the page to be ready');
            await page.click(640, 350);
            await page.waitFor(playing, 5000, 'the start');
            return page.eval('({ ready: demoWeb.readyAt, first: demoWeb.firstFrameAt - demoWeb.clickAt })');
        }));
    console.log(`     load to ready (ms): ${runs.map((r) => r.ready.toFixed(0)).join(' ')}`);
    console.log(`     click to first frame (ms): ${runs.map((r) => r.first.toFixed(0)).join(' ')}`);
} catch (e) {
    check(false, 'the test ran', e.stack);
} finally {
    server.close();
}
checks.finish();
