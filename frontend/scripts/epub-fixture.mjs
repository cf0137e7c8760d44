// Writes a small project for the EPUB export check: numbered chapters (one
// left out of the numbering, one written on an open branch with tracked
// changes), a heading image, an ebook profile with drop caps, small-capital
// lead-ins and an image for scene breaks, and a contents page, an image page
// and a free-form page. Prints the ebook profile's id.
//   node scripts/epub-fixture.mjs PROJECT.qwl
import path from 'node:path';
import { deflateSync } from 'node:zlib';

import { runCli as run } from './cli-run.mjs';
import { tsModules } from './ts-modules.mjs';

const project = process.argv[2];
if (!project) {
  console.error('usage: node scripts/epub-fixture.mjs PROJECT.qwl');
  process.exit(2);
}

// A solid-colour PNG of w × h pixels.
function png(w, h, [r, g, b]) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const byte of buf) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    out.write(type, 4, 'ascii');
    data.copy(out, 8);
    out.writeUInt32BE(crc(out.subarray(4, 8 + data.length)), 8 + data.length);
    return out;
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  const rows = Buffer.alloc((w * 3 + 1) * h);
  for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) rows.set([r, g, b], y * (w * 3 + 1) + 1 + x * 3);
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', ihdr), chunk('IDAT', deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]);
}

const t = (text, ...marks) => ({ type: 'text', text, ...(marks.length ? { marks: marks.map((m) => (typeof m === 'string' ? { type: m } : m)) } : {}) });
const p = (...content) => ({ type: 'paragraph', content });

const modules = await tsModules();
try {
  const { chapterBytes, notatedBytes } = await modules.load('/src/lib/export/testing.ts');
  const bytes = (b) => Array.from(b);
  const open = ['open_project', { filepath: path.resolve(project) }];

  const [, headingImage, breakImage, mapImage, ch1, ch2, ch3, , profileId] = run([
    open,
    ['upload_image', { bytes: [...png(60, 40, [40, 90, 160])], mime: 'image/png' }],
    ['upload_image', { bytes: [...png(30, 10, [120, 120, 120])], mime: 'image/png' }],
    ['upload_image', { bytes: [...png(80, 60, [30, 140, 60])], mime: 'image/png' }],
    ['add_chapter', { title: 'Arrival' }],
    ['add_chapter', { title: 'Interlude' }],
    ['add_chapter', { title: 'Harvest & Frost' }],
    ['seed_format_profiles', {}],
    ['add_format_profile', { name: 'EPUB check', targetType: 'ebook', trimWidthIn: 6, trimHeightIn: 9 }]
  ]);

  const arrival = chapterBytes([
    p(t('The train came in at dusk'), t(' & ', 'italic'), t('nobody met it.')),
    p(t('She wrote '), t('&hellip;', 'bold'), t(' and “quoted” < things >\u00a0here, see '), t('the map', { type: 'link', attrs: { href: 'https://example.org/map?a=1&b=2' } }), t('.')),
    { type: 'horizontalRule' },
    p(t('Later, the orchard.')),
    { type: 'heading', attrs: { level: 2 }, content: [t('A letter')] },
    { type: 'bulletList', content: [{ type: 'listItem', content: [p(t('one'))] }, { type: 'listItem', content: [p(t('two'), { type: 'hardBreak' }, t('lines'))] }] },
    { type: 'blockquote', content: [p(t('Quoted', 'superscript'))] },
    p(t('Time passes.'), { type: 'noteMarker', attrs: { commentId: 3, highlightLen: 4 } })
  ]);
  const interlude = chapterBytes([p(t('A short pause.'))]);
  const harvest = notatedBytes('They gathered [+the last ]apples[-, slowly].|+[+A new paragraph.]|---|Frost came [f:early] that year|+and stayed.');

  const pages = run([open, ['get_format_pages', {}]])[1];
  const [, , , , , , , toc, map, free] = run([
    open,
    ['update_chapter_content', { id: ch1, content: bytes(arrival) }],
    ['update_chapter_content', { id: ch2, content: bytes(interlude) }],
    ['update_chapter_content', { id: ch3, content: bytes(harvest) }],
    ['update_chapter_metadata', { id: ch1, title: 'Arrival', subtitle: 'Spring', chapterImageId: headingImage, excludeFromNumbering: false, useTitleAsNumber: false }],
    ['update_chapter_metadata', { id: ch2, title: 'Interlude', subtitle: '', chapterImageId: null, excludeFromNumbering: true, useTitleAsNumber: true }],
    ['set_book_setting', { key: 'author_name', value: 'Wren Alder' }],
    ['add_format_page', { pageRole: 'toc', title: 'Contents', position: 'front' }],
    ['add_format_page', { pageRole: 'map', title: 'The "Valley" Map', position: 'back' }],
    ['add_format_page', { pageRole: 'free-form', title: 'Dedication', position: 'front' }]
  ]);
  const dedication = {
    type: 'doc',
    content: [
      { type: 'paragraph', attrs: { textAlign: 'center' }, content: [t('For Ada', 'italic', { type: 'textStyle', attrs: { fontSize: '18px', fontFamily: 'Georgia' } })] },
      { type: 'image', attrs: { imageId: mapImage, alt: 'A seal', width: '40%' } },
      { type: 'horizontalRule' },
      p(t('who kept the lamps lit.'))
    ]
  };
  const category = (name, value) => ['update_profile_category', { profileId, category: name, json: JSON.stringify(value) }];
  run([
    open,
    ['update_format_page', { id: toc, pageRole: 'toc', title: 'Contents', content: '{"toc_title":"Contents","item_spacing_em":0.5}', position: 'front', includeIn: 'both', verticalAlign: 'top', ebookMetadataTag: 'toc' }],
    ['update_format_page', { id: map, pageRole: 'map', title: 'The "Valley" Map', content: JSON.stringify({ image_id: mapImage }), position: 'back', includeIn: 'both', verticalAlign: 'center', ebookMetadataTag: '' }],
    ['update_format_page', { id: free, pageRole: 'free-form', title: 'Dedication', content: JSON.stringify(dedication), position: 'front', includeIn: 'both', verticalAlign: 'top', ebookMetadataTag: 'dedication' }],
    // The seeded pages stay in the other profiles but not in this one's book.
    ...pages.map((pg) => ['add_page_exclusion', { pageId: pg.id, profileId }]),
    category('chapter_headings_json', { number_enabled: true, number_format: 'chapter_word', image_enabled: true, image_individual: true, image_default_id: breakImage, image_position: 'cover_heading', image_light_text: true, rule_below: true }),
    category('paragraph_json', { drop_cap_enabled: true, apply_when: 'both', small_caps_enabled: true, small_caps_words: 3 }),
    category('breaks_json', { style: 'image', image_id: breakImage, image_width_pct: 20 }),
    category('typography_json', { font: 'Liberation Serif', size_pt: 11 }),
    ['close_project', {}]
  ]);
  process.stdout.write(`${profileId}\n`);
} finally {
  await modules.close();
}
