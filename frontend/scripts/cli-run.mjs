// Runs commands through `quirewell-cli run` in one session with a fresh
// temporary data folder; answers their results in order and throws the
// first command's error.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

/** The program: QWL_CLI, else the build's. */
export const cliPath = process.env.QWL_CLI ?? path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../build/bin/quirewell-cli');

/** `commands` as [name, args] pairs. */
export function runCli(commands) {
  const dataDir = mkdtempSync(path.join(tmpdir(), 'qwl-cli-run-'));
  try {
    const input = commands.map(([cmd, args]) => JSON.stringify({ cmd, args })).join('\n') + '\n';
    const out = execFileSync(cliPath, ['--data-dir', dataDir, 'run', '-'], { input, encoding: 'utf8', maxBuffer: 1 << 30 });
    return out
      .split('\n')
      .filter((l) => l.trim() !== '')
      .map((line, i) => {
        const reply = JSON.parse(line);
        if ('err' in reply) throw new Error(`${commands[i][0]}: ${reply.err}`);
        return reply.ok;
      });
  } finally {
    rmSync(dataDir, { recursive: true, force: true });
  }
}
