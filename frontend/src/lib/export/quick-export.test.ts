import { strFromU8, unzipSync } from 'fflate';
import { afterEach, describe, expect, it, vi } from 'vitest';

import {
  buildDocx,
  chapterExportHtml,
  exportHtmlContent,
  exportTextContent,
  fileOf,
  htmlToPlainText,
  projectNameOf
} from './quick-export';
import { chapterBytes, notatedBytes } from './testing';

const text = (t: string, marks?: { type: string; attrs?: Record<string, unknown> }[]) => ({ type: 'text', text: t, ...(marks ? { marks } : {}) });
const para = (...content: object[]) => ({ type: 'paragraph', content });

afterEach(() => vi.restoreAllMocks());

describe('chapterExportHtml', () => {
  it('writes the export schema: headings to level 3, deeper ones as h1, pasted text styles left out', () => {
    const html = chapterExportHtml(
      chapterBytes([
        { type: 'heading', attrs: { level: 2 }, content: [text('Two')] },
        { type: 'heading', attrs: { level: 4 }, content: [text('Four')] },
        para(text('big', [{ type: 'textStyle', attrs: { fontSize: '30px' } }, { type: 'bold' }]), text(' & <plain>')),
        { type: 'horizontalRule' }
      ])
    );
    expect(html).toBe('<h2>Two</h2><h1>Four</h1><p><strong>big</strong> &amp; &lt;plain&gt;</p><hr>');
  });

  it('exports the main text of a chapter written on an open branch', () => {
    // inserted text is left out, deleted text stays
    expect(chapterExportHtml(notatedBytes('The [+quick ]brown [-lazy ]fox'))).toBe('<p>The brown lazy fox</p>');
  });

  it('answers "" and logs when the document cannot be read', () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(chapterExportHtml(new Uint8Array([1, 2, 3, 250]))).toBe('');
    expect(log.mock.calls[0][0]).toBe('[export] failed to generate HTML:');
  });
});

describe('names', () => {
  it.each([
    ['novel.qwl', 'novel'],
    ['a.qwl.qwl', 'a.qwl'],
    ['plain', 'plain']
  ])('project %s is named %s', (file, name) => expect(projectNameOf(file)).toBe(name));

  it.each([
    ['/home/w/Storm.docx', 'Storm.docx'],
    ['C:\\Users\\w\\Storm.txt', 'Storm.txt'],
    ['Storm.html', 'Storm.html']
  ])('the file of %s is %s', (path, file) => expect(fileOf(path)).toBe(file));
});

describe('plain text', () => {
  it('underlines the title and keeps scene breaks, line breaks and items', () => {
    const out = exportTextContent([
      { title: 'Storm', content: '<p>One<br>two</p><hr><p>Three &amp; &lt;four&gt; &quot;five&quot; &#39;six&#39;&nbsp;!</p>' },
      { title: 'Calm', content: '<ul><li><p>a</p></li><li><p>b</p></li></ul><blockquote><p>q</p></blockquote>' }
    ]);
    expect(out).toBe(
      'Storm\n=====\n\nOne\ntwo\n\n* * *\nThree & <four> "five" \'six\' !\n\n\n' + 'Calm\n====\n\na\n\nb\n\nq\n\n\n'
    );
  });

  it('keeps an escaped reference the writer typed as they typed it', () => {
    expect(htmlToPlainText('<p>write &amp;lt; for &lt;</p>')).toBe('write &lt; for <');
  });

  it('holds nothing without chapters', () => {
    expect(exportTextContent([])).toBe('');
  });
});

describe('HTML', () => {
  it('escapes the project name and titles and writes the chapter HTML as it comes', () => {
    const out = exportHtmlContent([{ title: 'A <b> & "c"', content: '<p>x &amp; y</p>' }], 'Tom & <Jerry>');
    const lines = out.split('\n');
    expect(lines.slice(0, 6)).toEqual(['<!DOCTYPE html>', '<html lang="en">', '<head>', '  <meta charset="UTF-8">', '  <title>Tom &amp; &lt;Jerry&gt;</title>', '  <style>']);
    expect(lines[6]).toMatch(/^ {4}body \{ font-family: 'Times New Roman'/);
    expect(lines.slice(13, 17)).toEqual(['  </style>', '</head>', '<body>', '<h1>A &lt;b&gt; &amp; &quot;c&quot;</h1>']);
    expect(out.endsWith('<p>x &amp; y</p>\n\n\n</body>\n</html>')).toBe(true);
  });

  it('holds no chapter without chapters', () => {
    expect(exportHtmlContent([], 'x')).not.toContain('<h1>');
  });
});

// The parts of the packed Word document that matter, read back as XML text.
async function unpack(chapters: { title: string; content: string }[], name = 'Storm') {
  const files = unzipSync(await buildDocx(chapters, name));
  return {
    body: strFromU8(files['word/document.xml']),
    styles: strFromU8(files['word/styles.xml']),
    core: strFromU8(files['docProps/core.xml'])
  };
}

const paragraphs = (body: string) => [...body.matchAll(/<w:p\/>|<w:p>[\s\S]*?<\/w:p>|<w:p [\s\S]*?<\/w:p>/g)].map((m) => m[0]);
const textOf = (p: string) => [...p.matchAll(/<w:t[^>]*>([^<]*)<\/w:t>/g)].map((m) => m[1]).join('');

describe('Word', () => {
  it('has the three heading styles, the creator and the title', async () => {
    const { styles, core } = await unpack([]);
    for (const [id, name, size] of [
      ['Heading1', 'Heading 1', 32],
      ['Heading2', 'Heading 2', 28],
      ['Heading3', 'Heading 3', 24]
    ] as const) {
      const style = new RegExp(`<w:style [^>]*w:styleId="${id}"[\\s\\S]*?</w:style>`).exec(styles)?.[0] ?? '';
      expect(style).toContain(`<w:name w:val="${name}"/>`);
      expect(style).toContain(`<w:sz w:val="${size}"/>`);
      expect(style).toContain('Times New Roman');
    }
    expect(core).toContain('<dc:creator>QWL - Loomstead</dc:creator>');
    expect(core).toContain('<dc:title>Storm</dc:title>');
  });

  it('gives one empty paragraph without chapters', async () => {
    const { body } = await unpack([]);
    expect(paragraphs(body).map(textOf)).toEqual(['']);
  });

  it('writes titles, breaks, quotations, items and runs as a Word writer expects', async () => {
    const { body } = await unpack([
      { title: 'Storm', content: '<p><strong>Bold</strong> <em>it</em> <u>u</u> <s>s</s></p><hr><p>After the break</p>' },
      {
        title: 'Calm',
        content:
          '<blockquote><p>Quoted</p><p>On</p></blockquote><ol><li><p>first</p></li><li><p>second</p></li></ol><h1>Deep</h1><p style="text-align: center">Mid<br>line</p>'
      }
    ]);
    const ps = paragraphs(body);
    expect(ps.map(textOf)).toEqual(['Storm', 'Bold it u s', '* * *', 'After the break', 'Calm', 'Quoted', 'On', 'first', 'second', 'Deep', 'Midline']);
    const [storm, runs, rule, , calm, quote, quoteOn, first, , deep, centred] = ps;
    expect(storm).toContain('<w:pStyle w:val="Heading1"/>');
    expect(storm).not.toContain('<w:pageBreakBefore/>');
    expect(storm).toContain('w:after="400"');
    expect(calm).toContain('<w:pageBreakBefore/>');
    expect(runs).toMatch(/<w:b\/>[\s\S]*Bold/);
    expect(runs).toMatch(/<w:i\/>[\s\S]*>it</);
    expect(runs).toContain('<w:u w:val="single"/>');
    expect(runs).toContain('<w:strike/>');
    expect(runs).toContain('<w:sz w:val="24"/>');
    expect(rule).toContain('<w:jc w:val="center"/>');
    expect(rule).toMatch(/w:before="400"[^>]*w:after="400"|w:after="400"[^>]*w:before="400"/);
    expect(quote).toMatch(/<w:ind w:left="720"\/>/);
    expect(quote).toMatch(/<w:left w:val="single"[^>]*w:color="999999"[^>]*w:sz="6"|<w:left w:val="single"[^>]*w:sz="6"[^>]*w:color="999999"/);
    // Every paragraph of a quotation is indented, and nothing after it.
    expect(quoteOn).toMatch(/<w:ind w:left="720"\/>/);
    expect(first).not.toContain('w:left="720"');
    expect(deep).toContain('<w:pStyle w:val="Heading1"/>');
    expect(centred).toContain('<w:jc w:val="center"/>');
    expect(centred).toContain('<w:br/>');
  });
});
