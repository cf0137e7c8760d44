// Prints the EPUB export request that the front end builds for a project and
// an ebook profile, reading the project through `quirewell-cli run`:
//   npm run epub-request -- PROJECT.qwl PROFILE_ID [COMPRESSION]
// QWL_CLI names the program (default ../build/bin/quirewell-cli); its data
// folder is a fresh temporary one.
import path from 'node:path';

import { runCli } from './cli-run.mjs';
import { tsModules } from './ts-modules.mjs';

const [project, profileArg, compression = 'none'] = process.argv.slice(2);
if (!project || !profileArg || !/^\d+$/.test(profileArg)) {
  console.error('usage: npm run epub-request -- PROJECT.qwl PROFILE_ID [COMPRESSION]');
  process.exit(2);
}
const profileId = Number(profileArg);
const [, book, chapters, pages, exclusions, profiles, author, language, description] = runCli([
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
