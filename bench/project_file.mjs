// Makes an empty project file on purpose, as the create dialog would: a page
// address opens only project files that are there.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

export function makeProjectFile(build, file) {
  const scratch = mkdtempSync(path.join(tmpdir(), 'qwl-create-'));
  try {
    execFileSync(path.join(build, 'bin/quirewell-cli'), ['--data-dir', scratch, 'call', 'open_project', JSON.stringify({ filepath: file })], {
      stdio: 'ignore'
    });
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
}
