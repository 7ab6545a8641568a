// Owns serving a folder of static files on localhost, for `make serve` and the browser tests: what any static
// web host answers to a GET, with the build's pre-compressed copies (FILE.br, FILE.gz) sent to browsers that
// take them, and revalidation by ETag, so a page's service worker checks for a new version cheaply.
//   node scripts/web/serve.mjs DIR [PORT]     (PORT 0 or missing: 8080; the address is printed)
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.txt': 'text/plain; charset=utf-8',
  '.mod': 'application/octet-stream',
  '.webmanifest': 'application/manifest+json',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
};

// The content codings an Accept-Encoding header takes (a "q=0" refuses one).
function accepted(header) {
  const names = new Set();
  for (const part of (header || '').split(',')) {
    const [name, ...parameters] = part.trim().toLowerCase().split(';').map((p) => p.trim());
    const quality = parameters.find((p) => p.startsWith('q='));
    if (name && !(quality && Number(quality.slice(2)) === 0)) names.add(name);
  }
  return names;
}

// The copy of `file` to send for `acceptEncoding`: brotli before gzip, the file itself when neither is
// taken or there is no copy.
function choose(file, acceptEncoding) {
  const taken = accepted(acceptEncoding);
  for (const [encoding, suffix] of [['br', '.br'], ['gzip', '.gz']]) {
    if (taken.has(encoding) && fs.existsSync(file + suffix)) return { path: file + suffix, encoding };
  }
  return { path: file, encoding: null };
}

// Serves `root` on 127.0.0.1:`port` (0: any free port); resolves to the server and its address.
export function serve(root, port = 0) {
  const base = path.resolve(root);
  const sockets = new Set();
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://localhost');
    let file = path.normalize(path.join(base, decodeURIComponent(url.pathname)));
    if (file !== base && !file.startsWith(base + path.sep)) {
      response.writeHead(403).end();
      return;
    }
    if (fs.existsSync(file) && fs.statSync(file).isDirectory()) file = path.join(file, 'index.html');
    const sent = choose(file, request.headers['accept-encoding']);
    fs.stat(sent.path, (error, stat) => {
      if (error || !fs.existsSync(file)) {
        response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found');
        return;
      }
      const etag = `"${stat.size.toString(16)}-${Math.floor(stat.mtimeMs).toString(16)}${sent.encoding ? `-${sent.encoding}` : ''}"`;
      const headers = {
        'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
        'Cache-Control': 'no-cache',
        'Vary': 'Accept-Encoding',
        'ETag': etag,
      };
      if (sent.encoding) headers['Content-Encoding'] = sent.encoding;
      if (request.headers['if-none-match'] === etag) {
        response.writeHead(304, headers).end();
        return;
      }
      headers['Content-Length'] = stat.size;
      response.writeHead(200, headers);
      if (request.method === 'HEAD') response.end();
      else fs.createReadStream(sent.path).pipe(response);
    });
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  // Stops at once, open connections too: a site that goes away, as for an offline visit.
  const stop = () => new Promise((resolve) => {
    server.close(resolve);
    for (const socket of sockets) socket.destroy();
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve({ server, stop, url: `http://localhost:${server.address().port}/` }));
  });
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  const [root, port] = process.argv.slice(2);
  if (!root || !fs.existsSync(path.join(root, 'index.html'))) {
    console.error(`usage: serve.mjs DIR [PORT]   (DIR holds the site's index.html; run make web first)`);
    process.exit(2);
  }
  const { url } = await serve(root, Number(port) || 8080);
  console.log(`lumetra: serving ${root} at ${url}  (Ctrl+C stops)`);
}
