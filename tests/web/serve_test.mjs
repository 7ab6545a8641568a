// Owns the checks of scripts/web/serve.mjs on its own, without a browser or a site: a folder made here (a
// page, a script with its gzip and brotli copies, a binary file, symbolic links in and out, a named pipe, a
// socket), asked what a browser asks and what a hostile page can send; after each request the server still
// answers.
//   node tests/web/serve_test.mjs
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import test from 'node:test';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';

import { serve } from '../../scripts/web/serve.mjs';

const SERVER = fileURLToPath(new URL('../../scripts/web/serve.mjs', import.meta.url));

// One request as written, so malformed targets reach the server unchanged.
function ask(port, target, { method = 'GET', headers = {}, abortAfterFirstChunk = false } = {}) {
  return new Promise((resolve, reject) => {
    const request = http.request({ host: '127.0.0.1', port, method, path: target, headers, agent: false }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => {
        chunks.push(chunk);
        if (abortAfterFirstChunk) {
          request.destroy();
          resolve({ status: response.statusCode, headers: response.headers, body: Buffer.concat(chunks) });
        }
      });
      response.on('end', () => resolve({ status: response.statusCode, headers: response.headers,
                                         body: Buffer.concat(chunks) }));
    });
    request.on('error', abortAfterFirstChunk ? () => {} : reject);
    request.end();
  });
}

// Bytes no HTTP client library would send; resolves to the status line of the answer.
function askRaw(port, bytes) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1', () => socket.end(bytes));
    let data = '';
    socket.on('data', (d) => { data += d.toString('latin1'); });
    socket.on('error', reject);
    socket.on('close', () => resolve(data.split('\r\n')[0]));
  });
}

function makeSite() {
  const top = fs.mkdtempSync(path.join(os.tmpdir(), 'lumetra-serve-'));
  const site = path.join(top, 'site');
  const outside = path.join(top, 'outside');
  fs.mkdirSync(path.join(site, 'sub'), { recursive: true });
  fs.mkdirSync(outside);
  const write = (name, bytes) => fs.writeFileSync(path.join(site, name), bytes);
  const files = {
    index: Buffer.from('<!doctype html><title>home</title>\n'),
    sub: Buffer.from('<!doctype html><title>sub</title>\n'),
    app: Buffer.from('export const tune = "a script that packs well, well, well, well, well";\n'.repeat(20)),
    data: Buffer.from(Array.from({ length: 1000 }, (_, i) => (i * 7) & 255)),
    big: Buffer.alloc(4 << 20, 1),
    secret: Buffer.from('not for the web\n'),
  };
  files.appGz = zlib.gzipSync(files.app);
  files.appBr = zlib.brotliCompressSync(files.app);
  write('index.html', files.index);
  write('sub/index.html', files.sub);
  write('app.js', files.app);
  write('app.js.gz', files.appGz);
  write('app.js.br', files.appBr);
  write('data.bin', files.data);
  write('big.bin', files.big);
  write('empty.txt', '');
  write('leak.js', files.app);
  fs.writeFileSync(path.join(outside, 'secret.txt'), files.secret);
  fs.writeFileSync(path.join(outside, 'leak.js.gz'), zlib.gzipSync(files.secret));
  fs.symlinkSync('../app.js', path.join(site, 'sub/link.js'));
  fs.symlinkSync(path.join(outside, 'secret.txt'), path.join(site, 'out.txt'));
  fs.symlinkSync(outside, path.join(site, 'outdir'));
  fs.symlinkSync(path.join(outside, 'leak.js.gz'), path.join(site, 'leak.js.gz'));
  execFileSync('mkfifo', [path.join(site, 'pipe.txt')]);
  return { top, site, files };
}

test('serve.mjs answers each request and stays up', async (t) => {
  const { top, site, files } = makeSite();
  // A socket in the folder cannot be opened: the server's own failure, which it survives.
  const socketHolder = net.createServer().listen(path.join(site, 'socket.txt'));
  const { server, stop } = await serve(site);
  const { port } = server.address();
  try {
    // Opened first and left half-sent while the rest runs: the server gives up on it in seconds.
    const silent = new Promise((resolve, reject) => {
      const socket = net.connect(port, '127.0.0.1', () => socket.write('GET / HTTP/1.1\r\nHost: x\r\n'));
      let data = '';
      socket.on('data', (d) => { data += d; });
      socket.on('error', reject);
      socket.on('close', () => resolve(data.split('\r\n')[0]));
    });
    silent.catch(() => {});  // awaited at its own check
    const tag = (await ask(port, '/data.bin', { method: 'HEAD' })).headers.etag;
    const gzTag = (await ask(port, '/app.js', { headers: { 'Accept-Encoding': 'gzip' } })).headers.etag;
    const slice = (a, b) => files.data.subarray(a, b);
    const range = (r, extra = {}) => ({ headers: { Range: r, ...extra } });

    // [what, target, request options, status, headers expected (null: absent), body expected]
    const cases = [
      ['the site\'s page', '/', {}, 200, { 'content-type': /^text\/html/, 'accept-ranges': 'bytes', 'vary': 'Accept-Encoding' }, files.index],
      ['a folder\'s page', '/sub/', {}, 200, {}, files.sub],
      ['a query string', '/app.js?v=2#x', {}, 200, { 'content-encoding': null }, files.app],
      ['the gzip copy', '/app.js', { headers: { 'Accept-Encoding': 'gzip' } }, 200, { 'content-encoding': 'gzip' }, files.appGz],
      ['brotli before gzip', '/app.js', { headers: { 'Accept-Encoding': 'gzip, br' } }, 200, { 'content-encoding': 'br' }, files.appBr],
      ['a coding refused with q=0', '/app.js', { headers: { 'Accept-Encoding': 'br;q=0, gzip' } }, 200, { 'content-encoding': 'gzip' }, files.appGz],
      ['HEAD', '/app.js', { method: 'HEAD' }, 200, { 'content-length': String(files.app.length) }, Buffer.alloc(0)],
      ['a symbolic link within the site', '/sub/link.js', {}, 200, {}, files.app],
      ['the absolute form', 'http://localhost/app.js', {}, 200, {}, files.app],
      ['an empty file', '/empty.txt', {}, 200, { 'content-length': '0' }, Buffer.alloc(0)],
      ['its own ETag', '/data.bin', { headers: { 'If-None-Match': tag } }, 304, { etag: tag }, Buffer.alloc(0)],
      ['its ETag in a list, weak', '/data.bin', { headers: { 'If-None-Match': `"x", W/${tag}` } }, 304, {}, Buffer.alloc(0)],
      ['the gzip copy\'s ETag', '/app.js', { headers: { 'Accept-Encoding': 'gzip', 'If-None-Match': gzTag } }, 304, {}, Buffer.alloc(0)],

      ['a range', '/data.bin', range('bytes=10-19'), 206, { 'content-range': 'bytes 10-19/1000', 'content-length': '10' }, slice(10, 20)],
      ['a range to the end', '/data.bin', range('bytes=990-'), 206, { 'content-range': 'bytes 990-999/1000' }, slice(990)],
      ['the last bytes', '/data.bin', range('bytes=-5'), 206, { 'content-range': 'bytes 995-999/1000' }, slice(995)],
      ['more last bytes than there are', '/data.bin', range('bytes=-5000'), 206, { 'content-range': 'bytes 0-999/1000' }, files.data],
      ['a range past the end', '/data.bin', range('bytes=900-5000'), 206, { 'content-range': 'bytes 900-999/1000' }, slice(900)],
      ['a range that starts after the end', '/data.bin', range('bytes=1000-'), 416, { 'content-range': 'bytes */1000' }, Buffer.alloc(0)],
      ['no last bytes', '/data.bin', range('bytes=-0'), 416, { 'content-range': 'bytes */1000' }, Buffer.alloc(0)],
      ['a range of a file with a gzip copy: the file\'s bytes', '/app.js', range('bytes=0-3', { 'Accept-Encoding': 'gzip' }),
       206, { 'content-encoding': null, 'content-range': `bytes 0-3/${files.app.length}` }, files.app.subarray(0, 4)],
      ['If-Range with the ETag', '/data.bin', range('bytes=0-1', { 'If-Range': tag }), 206, {}, slice(0, 2)],
      ['If-Range with another ETag: the whole file', '/data.bin', range('bytes=0-1', { 'If-Range': '"other"' }), 200, { 'content-range': null }, files.data],
      ['If-Range with a date: the whole file', '/data.bin', range('bytes=0-1', { 'If-Range': 'Wed, 21 Oct 2015 07:28:00 GMT' }), 200, {}, files.data],
      ['several ranges: the whole file', '/data.bin', range('bytes=0-1,5-6'), 200, {}, files.data],
      ['a backwards range: the whole file', '/data.bin', range('bytes=5-2'), 200, {}, files.data],
      ['another unit: the whole file', '/data.bin', range('items=0-1'), 200, {}, files.data],
      ['a range with HEAD: the whole file\'s headers', '/data.bin', { method: 'HEAD', ...range('bytes=0-1') }, 200, { 'content-length': '1000' }, Buffer.alloc(0)],

      ['a byte that is not UTF-8', '/%ff', {}, 400, {}, null],
      ['a bare percent sign', '/%', {}, 400, {}, null],
      ['a cut-off character', '/%E0%A4%A', {}, 400, {}, null],
      ['a NUL', '/%00', {}, 400, {}, null],
      ['a NUL inside a name', '/app.js%00.png', {}, 400, {}, null],
      ['two slashes', '//', {}, 200, {}, files.index],
      ['no slash', '*', {}, 400, {}, null],
      ['a way up', '/../outside/secret.txt', {}, 403, {}, null],
      ['a way up, encoded', '/..%2f..%2foutside%2fsecret.txt', {}, 403, {}, null],
      ['a symbolic link out of the site', '/out.txt', {}, 403, {}, null],
      ['a file under a folder linked from outside', '/outdir/secret.txt', {}, 403, {}, null],
      ['a gzip copy linked from outside: the file itself', '/leak.js', { headers: { 'Accept-Encoding': 'gzip' } }, 200, { 'content-encoding': null }, files.app],
      ['a named pipe', '/pipe.txt', {}, 404, {}, null],
      ['no such file', '/missing.js', {}, 404, {}, null],
      ['a file taken for a folder', '/app.js/', {}, 404, {}, null],
      ['a name too long', `/${'a'.repeat(300)}`, {}, 404, {}, null],
      ...['POST', 'PUT', 'DELETE', 'OPTIONS', 'PATCH'].map((method) =>
        [method, '/index.html', { method }, 405, { 'allow': 'GET, HEAD' }, null]),
    ];
    for (const [what, target, options, status, headers, body] of cases) {
      await t.test(`${what}: ${target} -> ${status}`, async () => {
        const got = await ask(port, target, options);
        assert.equal(got.status, status);
        for (const [name, value] of Object.entries(headers)) {
          if (value === null) assert.equal(got.headers[name], undefined, name);
          else if (value instanceof RegExp) assert.match(got.headers[name], value, name);
          else assert.equal(got.headers[name], value, name);
        }
        if (body) assert.ok(got.body.equals(body), `${got.body.length} bytes, not the ${body.length} expected`);
        assert.equal((await ask(port, '/')).status, 200, 'the server answers after it');
      });
    }

    await t.test('bytes no client library sends are refused, the server stays up', async () => {
      assert.match(await askRaw(port, 'GET /a\0b HTTP/1.1\r\nHost: x\r\n\r\n'), /^HTTP\/1\.1 400/);
      assert.match(await askRaw(port, 'GET /%ff HTTP/1.0\r\n\r\n'), /^HTTP\/1\.1 400/);
      assert.equal((await ask(port, '/')).status, 200);
    });

    await t.test('a reader that leaves mid-file, the server stays up and says nothing', async () => {
      const said = [];
      const { error } = console;
      console.error = (...line) => said.push(line.join(' '));
      try {
        const got = await ask(port, '/big.bin', { abortAfterFirstChunk: true });
        assert.equal(got.status, 200);
        assert.equal((await ask(port, '/')).status, 200);
      } finally {
        console.error = error;
      }
      assert.deepEqual(said, []);
    });

    await t.test('a file that cannot be opened: 500 and one line said, the server stays up', async () => {
      const said = [];
      const { error } = console;
      console.error = (...line) => said.push(line.join(' '));
      try {
        assert.equal((await ask(port, '/socket.txt')).status, 500);
      } finally {
        console.error = error;
      }
      assert.equal(said.length, 1);
      assert.match(said[0], /^lumetra: GET "\/socket\.txt": [^\n]+$/);
      assert.equal((await ask(port, '/')).status, 200);
    });

    await t.test('a connection that never sends its request is closed', async () => {
      assert.match(await silent, /^HTTP\/1\.1 408/);
    });

    await t.test('a port in use is said in one line, status 1', async () => {
      const run = spawnSync(process.execPath, [SERVER, site, String(port)], { encoding: 'utf8', timeout: 20000 });
      assert.equal(run.status, 1);
      assert.equal(run.stderr, `lumetra: port ${port} is in use; try PORT=9000 make serve\n`);
      assert.equal((await ask(port, '/')).status, 200);
    });
  } finally {
    await stop();
    socketHolder.close();
    fs.rmSync(top, { recursive: true, force: true });
  }
});
