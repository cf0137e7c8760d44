// The host every browser benchmark runs against: `quirewell-cli serve` on a
// fresh data folder whose settings name a fresh projects folder, with the
// named project files made on purpose first (a page address opens only
// project files that are there, as the create dialog would have made them).
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

export async function startBenchHost(build, prefix, projectFiles) {
  const cli = path.join(build, 'bin/quirewell-cli');
  const dir = mkdtempSync(path.join(tmpdir(), prefix));
  const projects = path.join(dir, 'projects');
  mkdirSync(path.join(dir, 'data'), { recursive: true });
  mkdirSync(projects);
  writeFileSync(path.join(dir, 'data', 'settings.json'), JSON.stringify({ projectsDir: projects }));
  for (const name of projectFiles) {
    execFileSync(cli, ['--data-dir', path.join(dir, 'scratch'), 'call', 'open_project', JSON.stringify({ filepath: path.join(projects, name) })], {
      stdio: 'ignore'
    });
  }
  const child = spawn(cli, ['--data-dir', path.join(dir, 'data'), 'serve', '--port', '0', '--token-file', path.join(dir, 'token')], {
    stdio: ['ignore', 'pipe', 'inherit']
  });
  const url = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (c) => {
      out += c;
      if (out.includes('\n')) resolve(out.split('\n')[0]);
    });
    child.on('exit', (code) => reject(new Error(`serve exited with ${code}`)));
  });
  return {
    url,
    origin: url.replace(/\/$/, ''),
    token: readFileSync(path.join(dir, 'token'), 'utf8').trim(),
    projects,
    stop() {
      child.kill('SIGTERM');
      rmSync(dir, { recursive: true, force: true });
    }
  };
}
