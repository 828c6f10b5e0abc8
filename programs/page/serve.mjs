// A static file server for the page on this machine only:
//   node programs/page/serve.mjs DIR [PORT]   (PORT 0 picks a free one)
// Serves the files of DIR (nothing above it) on http://127.0.0.1:PORT/ and
// prints that address. DIR is the page's own folder (build-web/page/), never
// a build tree: a folder holding CMakeCache.txt is refused. localhost counts as a secure context, which the
// page's AudioWorklet needs.
import { createServer } from 'node:http';
import { existsSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { resolve, extname, sep } from 'node:path';

const Types = {
    '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.mjs': 'text/javascript',
    '.wasm': 'application/wasm', '.png': 'image/png', '.svg': 'image/svg+xml', '.css': 'text/css', '.json': 'application/json',
};

export function serve(dir, port = 0) {
    const root = resolve(dir);
    if (existsSync(resolve(root, 'CMakeCache.txt')))
        return Promise.reject(new Error(`${dir} is a build tree, not the page: serve its page/ folder`));
    const server = createServer(async (request, response) => {
        let path;
        try {
            path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
        } catch {
            response.writeHead(400).end();
            return;
        }
        if (path.endsWith('/')) path += 'index.html';
        const file = resolve(root, '.' + path);
        if (file !== root && !file.startsWith(root + sep)) {
            response.writeHead(403).end();
            return;
        }
        try {
            const body = await readFile(file);
            response.writeHead(200, { 'Content-Type': Types[extname(file)] || 'application/octet-stream',
                                      'Content-Length': body.length, 'Cache-Control': 'no-cache' });
            response.end(body);
        } catch {
            response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
        }
    });
    return new Promise((done, fail) => {
        server.on('error', fail);
        server.listen(port, '127.0.0.1', () => done(server));
    });
}

if (import.meta.url === `file://${process.argv[1]}`) {
    const [dir, port] = process.argv.slice(2);
    if (!dir) {
        console.error('usage: serve.mjs DIR [PORT]');
        process.exit(2);
    }
    serve(dir, Number(port || 8000)).then(
        (server) => console.log(`serving ${dir} on http://127.0.0.1:${server.address().port}/ (Ctrl+C stops)`),
        (e) => {
            console.error(`serve.mjs: ${e.message}`);
            process.exit(2);
        });
}
