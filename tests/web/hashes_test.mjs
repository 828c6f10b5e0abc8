// The page's test mode in headless Chromium against the native build of the
// same tree: every shown frame's hash equals `tramotool render --hashes`, the
// run ends by itself with status 0, and three frames stopped with &stop=N
// equal `tramotool render --png`, pixel for pixel, as the page shows them.
//   node tests/web/hashes_test.mjs TRAMOTOOL WEB_BUILD
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Checks, decodePng, launch } from './chromium.mjs';
import { serve } from '../../programs/page/serve.mjs';

const [tool, webBuild] = process.argv.slice(2);
if (!tool || !webBuild) {
    console.error('usage: hashes_test.mjs TRAMOTOOL WEB_BUILD');
    process.exit(2);
}
const StoppedFrames = [1500, 5200, 8400];  // a warp scene, a lit 3D mesh, a later warp scene
const WholeRunMs = 240000;

const dir = mkdtempSync(join(tmpdir(), 'tramo-web-'));
const checks = new Checks('web-hashes');
const check = checks.check.bind(checks);

// The lines of two hash reports that differ, as "line N: want X, got Y".
function differences(want, got) {
    const a = want.trimEnd().split('\n'), b = got.trimEnd().split('\n');
    const out = [];
    for (let i = 0; i < Math.max(a.length, b.length) && out.length < 5; ++i)
        if (a[i] !== b[i]) out.push(`line ${i + 1}: want '${a[i] ?? '(none)'}', got '${b[i] ?? '(none)'}'`);
    return out;
}

async function report(page, url, ms) {
    await page.goto(url);
    await page.waitFor("document.getElementById('report').textContent.includes('end frames=') || " +
                       "document.getElementById('report').textContent.startsWith('error')", ms, url);
    return page.eval("({ text: document.getElementById('report').textContent, " +
                     "engineMs: Number(document.getElementById('report').dataset.engineMs) })");
}

const server = await serve(webBuild, 0);
const base = `http://127.0.0.1:${server.address().port}/index.html`;
const browser = await launch();
try {
    const started = Date.now();
    execFileSync(tool, ['render', '--hashes', join(dir, 'native.hashes')]);
    const nativeMs = Date.now() - started;
    const native = readFileSync(join(dir, 'native.hashes'), 'utf8');

    const page = await browser.newPage();
    const whole = await report(page, `${base}?test`, WholeRunMs);
    const diff = differences(native, whole.text);
    const frames = native.trimEnd().split('\n').length - 1;
    check(diff.length === 0, `every frame hash of the page equals native tramotool (${frames} frames)`, diff.join('\n     '));
    check(/\nend frames=\d+ status=0\n$/.test(whole.text), 'the page\'s run ends by itself with status 0',
          whole.text.slice(-80));
    // The comparison itself: one changed reference hash must be caught.
    const changed = native.replace(/^(index=4321 hash=)(.)/m, (m, head, c) => head + (c === '0' ? '1' : '0'));
    check(changed !== native && differences(changed, whole.text).length === 1, 'a changed reference hash is caught');
    console.log(`     engine time of the whole demo: page ${whole.engineMs.toFixed(0)} ms, ` +
                `native tramotool render ${nativeMs} ms (${(whole.engineMs / nativeMs).toFixed(2)}x)`);

    for (const n of StoppedFrames) {
        const pngDir = join(dir, `png-${n}`);
        execFileSync(tool, ['render', '--frames', String(n + 1), '--every', String(n), '--png', pngDir]);
        const want = decodePng(readFileSync(join(pngDir, `frame-${String(n).padStart(6, '0')}.png`)));
        const stopped = await report(page, `${base}?test&stop=${n}`, 60000);
        const got = await page.screenshot(0, 0, 320, 200);
        let differing = 0;
        for (let i = 0; i < 64000; ++i)
            for (let c = 0; c < 3; ++c)
                if (want.rgba[4 * i + c] !== got.rgba[4 * i + c]) {
                    ++differing;
                    break;
                }
        check(want.width === 320 && want.height === 200 && differing === 0,
              `frame ${n} on the page equals tramotool render --png pixel for pixel`,
              `${differing} of 64000 pixels differ`);
        const line = native.split('\n')[n];
        check(stopped.text.endsWith(`${line}\nend frames=${n + 1} status=0\n`), `&stop=${n} ends the run at index ${n}`,
              stopped.text.slice(-80));
    }
    if (checks.failed) console.log('page console:\n  ' + page.console.slice(-10).join('\n  '));
} catch (e) {
    check(false, 'the test ran', e.stack);
} finally {
    await browser.close();
    server.close();
    rmSync(dir, { recursive: true, force: true });
}
checks.finish();
