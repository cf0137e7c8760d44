// Prints the EPUB export request that the front end builds for a project and
// an ebook profile, reading the project through `quirewell-cli run`:
//   npm run epub-request -- PROJECT.qwl PROFILE_ID [COMPRESSION]
// QWL_CLI names the program (default ../build/bin/quirewell-cli); its data
// folder is a fresh temporary one.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { tsModules } from './ts-modules.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const [project, profileArg, compression = 'none'] = process.argv.slice(2);
if (!project || !profileArg || !/^\d+$/.test(profileArg)) {
  console.error('usage: npm run epub-request -- PROJECT.qwl PROFILE_ID [COMPRESSION]');
  process.exit(2);
}
const profileId = Number(profileArg);
const cli = process.env.QWL_CLI ?? path.resolve(here, '../../build/bin/quirewell-cli');

// One command per line; the replies come back in the same order.
function runCommands(commands) {
  const dataDir = mkdtempSync(path.join(tmpdir(), 'qwl-epub-request-'));
  try {
    const input = commands.map(([cmd, args]) => JSON.stringify({ cmd, args })).join('\n') + '\n';
    const out = execFileSync(cli, ['--data-dir', dataDir, 'run', '-'], { input, encoding: 'utf8', maxBuffer: 1 << 30 });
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

const [, book, chapters, pages, exclusions, profiles, author, language, description] = runCommands([
  ['open_project', { filepath: path.resolve(project) }],
  ['get_active_book', {}],
  ['get_chapters', {}],
  ['get_format_pages', {}],
  ['list_page_exclusions', {}],
  ['get_format_profiles', {}],
  ['get_book_setting', { key: 'author_name' }],
  ['get_book_setting', { key: 'language' }],
  ['get_book_setting', { key: 'description' }],
  ['close_project', {}]
]);
const profile = profiles.find((p) => p.id === profileId);
if (!profile) {
  console.error(`no format profile ${profileId} in ${project}`);
  process.exit(1);
}

const modules = await tsModules();
try {
  const { buildEpubRequest } = await modules.load('/src/lib/export/epub-request.ts');
  const request = buildEpubRequest(
    { profile, chapters, pages, exclusions },
    { title: book?.title ?? '', author: author ?? '', language: language || 'en', description: description ?? '' },
    compression
  );
  process.stdout.write(JSON.stringify(request) + '\n');
} finally {
  await modules.close();
}
