// Owns serving a folder of static files on localhost, for `make serve` and the browser tests: what any static
// web host answers to a GET or a HEAD, with the build's pre-compressed copies (FILE.br, FILE.gz) sent to
// browsers that take them, single byte ranges, and revalidation by ETag, so a page's service worker checks
// for a new version cheaply. Any page open in a browser can send it anything, so no request can stop it:
// a path it cannot read is a 400, a way out of the folder a 403, a failure of its own a 500 and one line on
// stderr.
//   node scripts/web/serve.mjs DIR [PORT]     (PORT 0 or missing: 8080; the address is printed)
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { pipeline } from 'node:stream';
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

// How long a connection may hold the server: its request's headers must arrive within HEADERS, the whole
// request within REQUEST, the next request on a kept-alive connection within KEEP_ALIVE; a connection on
// which nothing moves for IDLE is closed (a reader on a throttled network still moves every few seconds).
const TIMEOUT = { HEADERS: 10000, REQUEST: 30000, KEEP_ALIVE: 5000, IDLE: 60000, CHECK_EVERY: 1000 };

// How a reader that went away mid-file shows: no fault of the server's, nothing to say.
const READER_GONE = new Set(['ERR_STREAM_PREMATURE_CLOSE', 'ERR_STREAM_DESTROYED', 'EPIPE', 'ECONNRESET']);

// A request answered with `status` and no file.
class Refusal extends Error {
  constructor(status, headers = {}) {
    super(http.STATUS_CODES[status]);
    this.status = status;
    this.headers = headers;
  }
}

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

const within = (base, file) => file === base || file.startsWith(base + path.sep);

// The file a request target names under `base`: its path without query, percent-decoded. The absolute form
// ("http://host/path") is taken as well.
function named(base, target) {
  const origin = /^[a-z][a-z0-9+.-]*:\/\/[^/?#]*/i.exec(target);
  const [pathname] = target.slice(origin ? origin[0].length : 0).split(/[?#]/, 1);
  if (origin && pathname === '') return base;
  if (!pathname.startsWith('/')) throw new Refusal(400);
  let decoded;
  try {
    decoded = decodeURIComponent(pathname);
  } catch {
    throw new Refusal(400);  // a stray "%", or bytes that are not UTF-8
  }
  if (decoded.includes('\0')) throw new Refusal(400);
  const file = path.join(base, decoded);
  if (!within(base, file)) throw new Refusal(403);
  return file;
}

// The refusal a failed file operation stands for; anything else is the server's own failure.
function refusalFor(error) {
  if (['ENOENT', 'ENOTDIR', 'ELOOP', 'ENAMETOOLONG'].includes(error.code)) return new Refusal(404);
  if (['EACCES', 'EPERM'].includes(error.code)) return new Refusal(403);
  return error;
}

// `file` opened for reading with its stat, if it is a regular file whose real path stays in `realBase`
// (a symbolic link may point anywhere in the site, not out of it); { directory: true } for a folder; null
// for anything else or nothing. Opened without blocking, so a named pipe in the folder cannot hold a thread.
async function openInside(realBase, file) {
  let handle;
  try {
    const real = await fs.promises.realpath(file);
    if (!within(realBase, real)) throw new Refusal(403);
    handle = await fs.promises.open(real, fs.constants.O_RDONLY | fs.constants.O_NONBLOCK);
    const stat = await handle.stat();
    if (stat.isFile()) return { handle, stat };
    await handle.close();
    return stat.isDirectory() ? { directory: true } : null;
  } catch (error) {
    await handle?.close();
    const refusal = refusalFor(error);
    if (refusal instanceof Refusal && refusal.status === 404) return null;
    throw refusal;
  }
}

const etagOf = (stat, encoding) =>
  `"${stat.size.toString(16)}-${Math.floor(stat.mtimeMs).toString(16)}${encoding ? `-${encoding}` : ''}"`;

// Whether an If-None-Match header names `etag` (a weak match will do, as for any GET).
function matches(header, etag) {
  if (header === undefined) return false;
  return header.split(',').some((tag) => {
    const t = tag.trim();
    return t === '*' || t.replace(/^W\//, '') === etag;
  });
}

// The byte range a Range header asks of `size` bytes: { start, end } (inclusive), 'unsatisfiable', or null
// when it is to be ignored and the whole file sent -- a unit other than bytes, a malformed range, or
// several ranges.
function byteRange(header, size) {
  const m = /^bytes=(\d*)-(\d*)$/i.exec(header.trim());
  if (!m || (m[1] === '' && m[2] === '')) return null;
  if (m[1] === '') {  // the last n bytes
    const n = Number(m[2]);
    if (n === 0) return 'unsatisfiable';
    return size === 0 ? null : { start: Math.max(0, size - n), end: size - 1 };
  }
  const start = Number(m[1]);
  const end = m[2] === '' ? size - 1 : Number(m[2]);
  if (end < start && m[2] !== '') return null;
  if (start >= size) return 'unsatisfiable';
  return { start, end: Math.min(end, size - 1) };
}

// The copy of `file` to send for `acceptEncoding`: brotli before gzip; none when neither is taken or there
// is no copy in the site.
async function openCopy(realBase, file, acceptEncoding) {
  const taken = accepted(acceptEncoding);
  for (const [encoding, suffix] of [['br', '.br'], ['gzip', '.gz']]) {
    if (!taken.has(encoding)) continue;
    const copy = await openInside(realBase, file + suffix).catch(() => null);
    if (copy?.handle) return { ...copy, encoding };
  }
  return null;
}

async function answer(request, response, base, realBase) {
  if (request.method !== 'GET' && request.method !== 'HEAD') throw new Refusal(405, { 'Allow': 'GET, HEAD' });
  let file = named(base, request.url);
  let opened = await openInside(realBase, file);
  if (opened?.directory) {
    file = path.join(file, 'index.html');
    opened = await openInside(realBase, file);
  }
  if (!opened?.handle) throw new Refusal(404);

  // A range is served from the file itself, never from a compressed copy, so its bytes are the file's bytes
  // wherever a download stopped; If-Range must name the file's own ETag, or the whole file is sent.
  let sent = { ...opened, encoding: null };
  let streaming = false;
  try {
    const ifRange = request.headers['if-range'];
    const range = request.method === 'GET' && request.headers.range !== undefined &&
                  (ifRange === undefined || ifRange === etagOf(opened.stat))
      ? byteRange(request.headers.range, opened.stat.size) : null;
    if (range === null) {
      const copy = await openCopy(realBase, file, request.headers['accept-encoding']);
      if (copy) {
        await opened.handle.close();
        sent = copy;
      }
    }
    const etag = etagOf(sent.stat, sent.encoding);
    const headers = {
      'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
      'Cache-Control': 'no-cache',
      'Vary': 'Accept-Encoding',
      'ETag': etag,
      'Accept-Ranges': 'bytes',
    };
    if (sent.encoding) headers['Content-Encoding'] = sent.encoding;
    if (matches(request.headers['if-none-match'], etag)) {
      response.writeHead(304, headers).end();
      return;
    }
    const size = sent.stat.size;
    if (range === 'unsatisfiable') {
      response.writeHead(416, { ...headers, 'Content-Range': `bytes */${size}`, 'Content-Length': 0 }).end();
      return;
    }
    const { start, end } = range || { start: 0, end: size - 1 };
    headers['Content-Length'] = end - start + 1;
    if (range) headers['Content-Range'] = `bytes ${start}-${end}/${size}`;
    response.writeHead(range ? 206 : 200, headers);
    if (request.method === 'HEAD' || size === 0) {
      response.end();
      return;
    }
    streaming = true;
    pipeline(sent.handle.createReadStream({ start, end }), response, (error) => {
      if (error && !READER_GONE.has(error.code)) report(request, error);
    });
  } finally {
    if (!streaming) await sent.handle.close();
  }
}

function report(request, error) {
  const what = String(error && error.message).replace(/\s+/g, ' ');
  console.error(`lumetra: ${request.method} ${JSON.stringify(request.url)}: ${what}`);
}

function refuse(response, refusal) {
  const text = refusal.message.toLowerCase();
  response.writeHead(refusal.status, { ...refusal.headers, 'Content-Type': 'text/plain; charset=utf-8',
                                       'Content-Length': Buffer.byteLength(text) }).end(text);
}

// Serves `root` on 127.0.0.1:`port` (0: any free port); resolves to the server, its address and `stop`.
export async function serve(root, port = 0) {
  const base = path.resolve(root);
  const realBase = await fs.promises.realpath(base);
  const sockets = new Set();
  const server = http.createServer({ headersTimeout: TIMEOUT.HEADERS, requestTimeout: TIMEOUT.REQUEST,
                                     connectionsCheckingInterval: TIMEOUT.CHECK_EVERY }, (request, response) => {
    answer(request, response, base, realBase).catch((error) => {
      try {
        if (error instanceof Refusal) {
          refuse(response, error);
          return;
        }
        report(request, error);
        if (response.headersSent) response.destroy();
        else refuse(response, new Refusal(500));
      } catch {
        response.destroy();
      }
    });
  });
  server.keepAliveTimeout = TIMEOUT.KEEP_ALIVE;
  server.setTimeout(TIMEOUT.IDLE);
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  // Stops at once, open connections too: a site that goes away, as for an offline visit.
  const stop = () => new Promise((resolve) => {
    server.close(resolve);
    for (const socket of sockets) socket.destroy();
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      server.off('error', reject);
      resolve();
    });
  });
  // Once listening, a failure to take a connection is said and the server carries on.
  server.on('error', (error) => console.error(`lumetra: the server: ${error.message}`));
  return { server, stop, url: `http://localhost:${server.address().port}/` };
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  const [root, portText] = process.argv.slice(2);
  const port = Number(portText || 0) || (portText === undefined || /^0*$/.test(portText) ? 8080 : NaN);
  if (!root || !fs.existsSync(path.join(root, 'index.html')) || !(Number.isInteger(port) && port > 0 && port < 65536)) {
    console.error(`usage: serve.mjs DIR [PORT]   (DIR holds the site's index.html; run make web first)`);
    process.exit(2);
  }
  try {
    const { url } = await serve(root, port);
    console.log(`lumetra: serving ${root} at ${url}  (Ctrl+C stops)`);
  } catch (error) {
    const other = port === 9000 ? 9001 : 9000;
    if (error.code === 'EADDRINUSE') console.error(`lumetra: port ${port} is in use; try PORT=${other} make serve`);
    else if (error.code === 'EACCES') console.error(`lumetra: port ${port} is not open to this user; try PORT=${other} make serve`);
    else console.error(`lumetra: cannot serve on port ${port}: ${error.message}`);
    process.exit(1);
  }
}
