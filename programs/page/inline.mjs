// The single-file page: index.html of the page folder with everything it
// loads carried inline, so it runs when opened from disk (file://), where a
// browser fetches nothing beside it. The program, its module (base64) and the
// sound processor and the seek bar's timeline go into <script type="text/plain">
// elements that page.js looks for; page.js itself into a plain <script>; the icon into a data: URL.
//   node programs/page/inline.mjs PAGE_DIR OUT.html
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const [dir, out] = process.argv.slice(2);
if (!dir || !out) {
    console.error('usage: inline.mjs PAGE_DIR OUT.html');
    process.exit(2);
}
const read = (name) => readFileSync(join(dir, name), 'utf8');

// Text that the HTML parser would end or bend inside a script element.
function scriptText(name, text) {
    if (/<\/script|<!--/i.test(text)) {
        console.error(`inline.mjs: ${name} holds '</script' or '<!--' and cannot go inline`);
        process.exit(1);
    }
    return text;
}

function replaceOnce(html, what, by) {
    const at = html.indexOf(what);
    if (at < 0) {
        console.error(`inline.mjs: index.html has no ${what}`);
        process.exit(1);
    }
    return html.slice(0, at) + by + html.slice(at + what.length);
}

let html = read('index.html');
const icon = 'data:image/svg+xml,' + encodeURIComponent(read('icon.svg').trim());
html = replaceOnce(html, 'href="icon.svg"', `href="${icon}"`);
const wasm = readFileSync(join(dir, 'tramolundevisca.wasm')).toString('base64');
html = replaceOnce(html, '<script src="page.js"></script>',
    `<script type="text/plain" id="inline-worklet">${scriptText('audio_worklet.js', read('audio_worklet.js'))}</script>\n` +
    `<script type="text/plain" id="inline-program">${scriptText('tramolundevisca.js', read('tramolundevisca.js'))}</script>\n` +
    `<script type="text/plain" id="inline-wasm">${wasm}</script>\n` +
    `<script type="text/plain" id="inline-timeline">${scriptText('timeline.json', read('timeline.json').trim())}</script>\n` +
    `<script>${scriptText('page.js', read('page.js'))}</script>`);
writeFileSync(out, html);
