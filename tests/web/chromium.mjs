// Headless Chromium driven over its DevTools pipe (fd 3 in, fd 4 out,
// NUL-separated JSON), with plain node: no package needed. As root the
// browser runs only without its sandbox (--no-sandbox).
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { inflateSync } from 'node:zlib';

const Binary = existsSync('/usr/lib/chromium/chromium') ? '/usr/lib/chromium/chromium' : 'chromium';

export async function launch(extraArgs = []) {
    const profile = mkdtempSync(join(tmpdir(), 'tramo-chromium-'));
    const args = ['--headless', '--no-sandbox', '--remote-debugging-pipe', `--user-data-dir=${profile}`,
                  '--no-first-run', '--no-default-browser-check', '--disable-gpu', '--force-color-profile=srgb',
                  '--force-device-scale-factor=1', '--window-size=1280,960', ...extraArgs, 'about:blank'];
    const child = spawn(Binary, args, { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (d) => { stderr = (stderr + d).slice(-4000); });
    const browser = new Browser(child, profile, () => stderr);
    await browser.send('Target.setDiscoverTargets', { discover: false });
    return browser;
}

class Browser {
    constructor(child, profile, stderr) {
        this.child = child;
        this.profile = profile;
        this.stderr = stderr;
        this.nextId = 1;
        this.pending = new Map();
        this.listeners = [];
        this.closed = false;
        let buffer = '';
        child.stdio[4].on('data', (chunk) => {
            buffer += chunk.toString('utf8');
            let end;
            while ((end = buffer.indexOf('\0')) >= 0) {
                const message = JSON.parse(buffer.slice(0, end));
                buffer = buffer.slice(end + 1);
                this.dispatch(message);
            }
        });
        child.on('exit', () => {
            this.closed = true;
            for (const { fail } of this.pending.values()) fail(new Error('chromium exited: ' + this.stderr()));
            this.pending.clear();
        });
    }

    dispatch(message) {
        if (message.id !== undefined) {
            const waiting = this.pending.get(message.id);
            if (!waiting) return;
            this.pending.delete(message.id);
            if (message.error) waiting.fail(new Error(`${waiting.method}: ${message.error.message}`));
            else waiting.done(message.result);
        } else {
            for (const listener of this.listeners) listener(message);
        }
    }

    send(method, params = {}, sessionId) {
        if (this.closed) return Promise.reject(new Error('chromium has exited: ' + this.stderr()));
        const id = this.nextId++;
        const message = { id, method, params };
        if (sessionId) message.sessionId = sessionId;
        this.child.stdio[3].write(JSON.stringify(message) + '\0');
        return new Promise((done, fail) => this.pending.set(id, { done, fail, method }));
    }

    on(listener) { this.listeners.push(listener); }

    // A new page (tab) with its own session.
    async newPage() {
        const { targetId } = await this.send('Target.createTarget', { url: 'about:blank' });
        const { sessionId } = await this.send('Target.attachToTarget', { targetId, flatten: true });
        const page = new Page(this, sessionId, targetId);
        await page.send('Page.enable');
        await page.send('Runtime.enable');
        return page;
    }

    async close() {
        if (!this.closed) {
            const exited = new Promise((done) => this.child.once('exit', done));
            this.send('Browser.close').catch(() => {});
            const timer = setTimeout(() => this.child.kill('SIGKILL'), 5000);
            await exited;
            clearTimeout(timer);
        }
        rmSync(this.profile, { recursive: true, force: true });
    }
}

class Page {
    constructor(browser, sessionId, targetId) {
        this.browser = browser;
        this.sessionId = sessionId;
        this.targetId = targetId;
        this.console = [];
        browser.on((m) => {
            if (m.sessionId !== sessionId) return;
            if (m.method === 'Runtime.consoleAPICalled')
                this.console.push(m.params.type + ': ' + m.params.args.map((a) => a.value ?? a.description).join(' '));
            if (m.method === 'Runtime.exceptionThrown')
                this.console.push('exception: ' + (m.params.exceptionDetails.exception?.description ||
                                                   m.params.exceptionDetails.text));
        });
    }

    send(method, params) { return this.browser.send(method, params, this.sessionId); }

    async goto(url) {
        const loaded = new Promise((done) => {
            const listener = (m) => { if (m.sessionId === this.sessionId && m.method === 'Page.loadEventFired') done(); };
            this.browser.on(listener);
        });
        await this.send('Page.navigate', { url });
        await loaded;
    }

    // The value of a JavaScript expression in the page (awaited if a promise).
    async eval(expression) {
        const r = await this.send('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true });
        if (r.exceptionDetails) throw new Error(`in page: ${r.exceptionDetails.exception?.description ||
                                                            r.exceptionDetails.text}`);
        return r.result.value;
    }

    // Waits until the expression is truthy; fails after `ms` with `what`.
    async waitFor(expression, ms, what) {
        const until = Date.now() + ms;
        for (;;) {
            const value = await this.eval(expression);
            if (value) return value;
            if (Date.now() > until) throw new Error(`timed out after ${ms} ms waiting for ${what}`);
            await new Promise((r) => setTimeout(r, 50));
        }
    }

    async click(x, y) {
        for (const type of ['mousePressed', 'mouseReleased'])
            await this.send('Input.dispatchMouseEvent', { type, x, y, button: 'left', clickCount: 1 });
    }

    async doubleClick(x, y) {
        for (const clickCount of [1, 2])
            for (const type of ['mousePressed', 'mouseReleased'])
                await this.send('Input.dispatchMouseEvent', { type, x, y, button: 'left', clickCount });
    }

    async key(type, key, code, keyCode) {
        await this.send('Input.dispatchKeyEvent', { type, key, code, windowsVirtualKeyCode: keyCode });
    }

    // A screenshot of the region as RGBA pixels.
    async screenshot(x, y, width, height) {
        const { data } = await this.send('Page.captureScreenshot',
                                         { format: 'png', clip: { x, y, width, height, scale: 1 } });
        return decodePng(Buffer.from(data, 'base64'));
    }
}

// An 8-bit, non-interlaced PNG (grey, RGB, palette, grey+alpha, RGBA) as
// { width, height, rgba }.
export function decodePng(bytes) {
    if (bytes.readUInt32BE(0) !== 0x89504e47) throw new Error('not a PNG');
    let at = 8, width = 0, height = 0, depth = 0, type = 0, interlace = 0, palette = null;
    const idat = [];
    while (at < bytes.length) {
        const length = bytes.readUInt32BE(at), name = bytes.toString('latin1', at + 4, at + 8);
        const body = bytes.subarray(at + 8, at + 8 + length);
        if (name === 'IHDR') {
            width = body.readUInt32BE(0);
            height = body.readUInt32BE(4);
            depth = body[8];
            type = body[9];
            interlace = body[12];
        } else if (name === 'PLTE') palette = body;
        else if (name === 'IDAT') idat.push(body);
        else if (name === 'IEND') break;
        at += 12 + length;
    }
    if (depth !== 8 || interlace) throw new Error(`unsupported PNG (depth ${depth}, interlace ${interlace})`);
    const channels = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 }[type];
    const raw = inflateSync(Buffer.concat(idat));
    const stride = width * channels;
    const pixels = Buffer.alloc(stride * height);
    for (let y = 0; y < height; ++y) {
        const filter = raw[y * (stride + 1)];
        const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
        const out = pixels.subarray(y * stride, (y + 1) * stride);
        const prev = y ? pixels.subarray((y - 1) * stride, y * stride) : Buffer.alloc(stride);
        for (let i = 0; i < stride; ++i) {
            const a = i >= channels ? out[i - channels] : 0, b = prev[i], c = i >= channels ? prev[i - channels] : 0;
            let p;
            switch (filter) {
            case 0: p = 0; break;
            case 1: p = a; break;
            case 2: p = b; break;
            case 3: p = (a + b) >> 1; break;
            case 4: {
                const pa = Math.abs(b - c), pb = Math.abs(a - c), pc = Math.abs(a + b - 2 * c);
                p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                break;
            }
            default: throw new Error(`bad PNG filter ${filter}`);
            }
            out[i] = (line[i] + p) & 255;
        }
    }
    const rgba = Buffer.alloc(width * height * 4);
    for (let i = 0; i < width * height; ++i) {
        let r, g, b, alpha = 255;
        if (type === 3) [r, g, b] = [palette[3 * pixels[i]], palette[3 * pixels[i] + 1], palette[3 * pixels[i] + 2]];
        else if (type === 0 || type === 4) r = g = b = pixels[i * channels];
        else [r, g, b] = [pixels[i * channels], pixels[i * channels + 1], pixels[i * channels + 2]];
        if (type === 4) alpha = pixels[i * 2 + 1];
        if (type === 6) alpha = pixels[i * 4 + 3];
        rgba.set([r, g, b, alpha], i * 4);
    }
    return { width, height, rgba };
}

// One line per check, and the closing count CI reads: "NAME: P passed, F failed"
// (NAME one word).
export class Checks {
    constructor(name) {
        this.name = name;
        this.passed = 0;
        this.failed = 0;
    }

    check(ok, what, detail = '') {
        if (ok) ++this.passed;
        else ++this.failed;
        console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}${detail && !ok ? '\n     ' + detail : ''}`);
    }

    finish() {
        console.log(`${this.name}: ${this.passed} passed, ${this.failed} failed`);
        process.exit(this.failed ? 1 : 0);
    }
}
