// The update flow in the real front end: the host serves the pages from an
// installed tree (lib/quirewell-0.1.23 behind the link lib/quirewell) and
// checks a local HTTPS server, signed by a throwaway CA, that offers 0.1.24.
// Only 127.0.0.1 is contacted.
import { execFileSync } from 'node:child_process';
import { cpSync, linkSync, mkdirSync, mkdtempSync, readFileSync, readlinkSync, readdirSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import https from 'node:https';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { buildDir, launchBrowser, openContext, screenshot, startServer, type Server } from './harness';

let work: string;
let browser: Browser;
let updates: https.Server;
let base: string;
let caFile: string;
let pubkey: string;
let pkg: Buffer;

function sh(cmd: string, args: string[]): void {
  execFileSync(cmd, args, { stdio: 'ignore' });
}

/** A ZIP of one installed folder for `version` (written with Python's zipfile). */
function makePackage(version: string, file: string): void {
  const script = `
import os, sys, zipfile
v, out = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
    info = zipfile.ZipInfo(f"quirewell-{v}/quirewell-cli")
    info.external_attr = 0o100755 << 16
    z.writestr(info, f"#!/bin/sh\\necho {v}\\n")
    z.writestr(f"quirewell-{v}/version", v + "\\n")
    z.writestr(f"quirewell-{v}/resources/filler.bin", os.urandom(1_500_000), compress_type=zipfile.ZIP_STORED)
`;
  execFileSync('python3', ['-c', script, version, file]);
}

/** lib/quirewell-0.1.23 with the built program, and the link to it. */
function installedTree(name: string): { cli: string; lib: string } {
  const lib = path.join(work, name, 'lib');
  const folder = path.join(lib, 'quirewell-0.1.23');
  mkdirSync(folder, { recursive: true });
  linkSync(path.join(buildDir(), 'bin', 'quirewell-cli'), path.join(folder, 'quirewell-cli'));
  cpSync(path.join(buildDir(), 'bin', 'resources'), path.join(folder, 'resources'), { recursive: true });
  writeFileSync(path.join(folder, 'version'), '0.1.23\n');
  symlinkSync('quirewell-0.1.23', path.join(lib, 'quirewell'));
  return { cli: path.join(lib, 'quirewell', 'quirewell-cli'), lib };
}

async function hostGet<T>(server: Server, route: string): Promise<T> {
  const r = await fetch(server.origin + route, { headers: { 'X-Qwl-Token': server.token } });
  return (await r.json()) as T;
}

async function hostPost(server: Server, route: string, body: unknown): Promise<void> {
  await fetch(server.origin + route, {
    method: 'POST',
    headers: { 'X-Qwl-Token': server.token, 'Content-Type': 'application/json' },
    body: JSON.stringify(body)
  });
}

type Action = { action: string; url?: string };
const asked = (server: Server) =>
  hostGet<{ asked: { options?: Record<string, unknown>; [k: string]: unknown }[] }>(server, '/__test/dialog-answers').then((r) => r.asked);

function serve(name: string, cli: string): Promise<Server> {
  return startServer({
    cli,
    args: ['--update-endpoint', `${base}/${name}/latest.json`, '--update-ca-file', caFile, '--update-pubkey', pubkey]
  });
}

beforeAll(async () => {
  work = mkdtempSync(path.join(tmpdir(), 'qwl-update-e2e-'));
  caFile = path.join(work, 'ca.crt');
  const k = (n: string) => path.join(work, n);
  writeFileSync(k('srv.ext'), 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n');
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes'];
  sh('openssl', ['req', '-x509', ...ec, '-keyout', k('ca.key'), '-out', caFile, '-days', '2', '-subj', '/CN=Quirewell test CA']);
  sh('openssl', ['req', ...ec, '-keyout', k('srv.key'), '-out', k('srv.csr'), '-subj', '/CN=127.0.0.1']);
  sh('openssl', ['x509', '-req', '-in', k('srv.csr'), '-CA', caFile, '-CAkey', k('ca.key'), '-CAcreateserial', '-out', k('srv.crt'), '-days', '2', '-extfile', k('srv.ext')]);
  sh('minisign', ['-G', '-W', '-p', k('release.pub'), '-s', k('release.key')]);
  pubkey = readFileSync(k('release.pub')).toString('base64');
  makePackage('0.1.24', k('package.zip'));
  sh('minisign', ['-S', '-s', k('release.key'), '-m', k('package.zip'), '-x', k('package.zip.minisig'), '-t', 'test']);
  const signature = readFileSync(k('package.zip.minisig')).toString('base64');
  pkg = readFileSync(k('package.zip'));
  const tampered = Buffer.from(pkg);
  tampered[tampered.length >> 1] ^= 0xff;

  updates = https.createServer({ key: readFileSync(k('srv.key')), cert: readFileSync(k('srv.crt')) }, (req, res) => {
    const [mode, leaf] = (req.url ?? '').split('/').filter(Boolean);
    if (leaf === 'latest.json') {
      const url = `${base}/${mode}/package.zip`;
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ version: '0.1.24', notes: 'Steadier saves.', pub_date: '2026-12-01T10:00:00Z', platforms: { 'linux-x86_64': { url, signature } } }));
      return;
    }
    const body = mode === 'tampered' ? tampered : pkg;
    res.writeHead(200, { 'Content-Type': 'application/zip', 'Content-Length': String(body.length) });
    // In slices with pauses, so the overlay has figures to show.
    let at = 0;
    const slice = Math.ceil(body.length / 12);
    const next = () => {
      if (at >= body.length) return void res.end();
      res.write(body.subarray(at, at + slice));
      at += slice;
      setTimeout(next, 150);
    };
    next();
  });
  await new Promise<void>((resolve) => updates.listen(0, '127.0.0.1', resolve));
  base = `https://127.0.0.1:${(updates.address() as AddressInfo).port}`;
  browser = await launchBrowser();
}, 60_000);

afterAll(async () => {
  await browser?.close();
  await new Promise((r) => updates?.close(r));
  rmSync(work, { recursive: true, force: true });
});

async function openHome(server: Server): Promise<Page> {
  const context = await openContext(browser, server);
  const page = await context.newPage();
  await page.goto(server.origin + '/');
  return page;
}

describe('updating from the start question', () => {
  it('downloads with figures, installs and restarts once', async () => {
    const tree = installedTree('normal');
    const server = await serve('normal', tree.cli);
    try {
      await hostPost(server, '/__test/dialog-answers', ['Update']);
      const page = await openHome(server);
      const status = page.locator('.update-status');
      await expect.poll(() => status.textContent()).toMatch(/^\d+\.\d \/ 1\.4 MB · \d+%$/);
      expect(await page.locator('.update-title').textContent()).toBe('Downloading update');
      expect(await page.locator('.update-sub').textContent()).toBe('Version 0.1.24');
      await screenshot(page, 'update-downloading');
      await expect.poll(() => page.locator('.update-title').textContent(), { timeout: 20_000 }).toBe('Installing update');
      expect(await status.textContent()).toBe('The app will close and restart automatically.');
      await screenshot(page, 'update-installing');
      await expect.poll(async () => (await hostGet<Action[]>(server, '/__test/host-actions')).filter((a) => a.action === 'restart').length).toBe(1);

      const question = (await asked(server))[0];
      expect(JSON.stringify(question)).toContain('Version 0.1.24 is available.\\n\\nSteadier saves.\\n\\nDownload and install now?');
      expect(readlinkSync(path.join(tree.lib, 'quirewell'))).toBe('quirewell-0.1.24');
      expect(execFileSync(path.join(tree.lib, 'quirewell', 'quirewell-cli'), { encoding: 'utf8' }).trim()).toBe('0.1.24');
      await page.context().close();
    } finally {
      await server.stop();
    }
  }, 60_000);

  it('refuses a tampered package and offers the download page', async () => {
    const tree = installedTree('tampered');
    const server = await serve('tampered', tree.cli);
    try {
      await hostPost(server, '/__test/dialog-answers', ['Update', 'Download manually']);
      const page = await openHome(server);
      await expect.poll(async () => (await asked(server)).length, { timeout: 40_000 }).toBe(2);
      const failure = JSON.stringify((await asked(server))[1]);
      expect(failure).toContain('Update could not be verified');
      expect(failure).toContain('Download manually');
      await expect.poll(() => page.locator('.update-overlay').count()).toBe(0);
      const actions = await hostGet<Action[]>(server, '/__test/host-actions');
      expect(actions.filter((a) => a.action === 'open_url').map((a) => a.url)).toEqual(['https://quirewell.app/download']);
      expect(actions.filter((a) => a.action === 'restart')).toEqual([]);
      expect(readlinkSync(path.join(tree.lib, 'quirewell'))).toBe('quirewell-0.1.23');
      expect(readdirSync(tree.lib).sort()).toEqual(['quirewell', 'quirewell-0.1.23']);
      await page.context().close();
    } finally {
      await server.stop();
    }
  }, 60_000);
});

describe("the home page's version line", () => {
  it('shows the running version and the offered one', async () => {
    const tree = installedTree('home');
    const server = await serve('normal', tree.cli);
    try {
      await hostPost(server, '/__test/dialog-answers', ['Later']);
      const page = await openHome(server);
      await expect.poll(() => page.locator('.version-line').textContent()).toBe('Version 0.1.23');
      await expect.poll(() => page.locator('.version-update').textContent()).toBe('Can be updated to: V0.1.24');
      await expect.poll(async () => (await asked(server)).length).toBe(1);
      expect(await page.locator('.update-overlay').count()).toBe(0);
      await screenshot(page, 'home-version-line');
      await page.context().close();
    } finally {
      await server.stop();
    }
  }, 30_000);
});
