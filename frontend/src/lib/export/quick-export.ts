// The export menu's own files: a Word document, a plain-text file and an HTML
// file of the active book's chapters, built here in the page from each
// chapter's main text, and the two manuscript PDFs the back end writes.
import { AlignmentType, BorderStyle, Document, Packer, Paragraph, TextRun, type IParagraphOptions, type ISectionOptions } from 'docx';

import { getChapters } from '$lib/api';
import { invoke } from '$lib/api/transport';
import type { DocBytes } from '$lib/editor/ydoc';
import { saveDialog, writeFile } from '$lib/shell';
import { show_toast } from '$lib/toast';
import { buildDoc, chapterSchema, docToHtml, type WriteOptions } from './doc-html';
import { chapterDocJson } from './epub-html';
import { mainTextDoc } from './main-text';

/** A chapter of the book with its content written as HTML. */
export interface ExportChapter {
  title: string;
  content: string;
}

export type QuickExportFormat = 'docx' | 'pdf-a4' | 'pdf-book' | 'html' | 'txt';

/** The menu's entries, in the order it shows them. */
export const QUICK_EXPORTS: { format: QuickExportFormat; label: string }[] = [
  { format: 'docx', label: 'Word (.docx)' },
  { format: 'pdf-a4', label: 'PDF — A4' },
  { format: 'pdf-book', label: 'PDF — Book (5"×8")' },
  { format: 'html', label: 'HTML (.html)' },
  { format: 'txt', label: 'Plain Text (.txt)' }
];

// Quick exports carry no pictures, and headings stop at level 3; pasted font
// sizes and families are left out rather than losing the chapter's text.
const EXPORT_WRITE: WriteOptions = { imageUrl: () => '', maxHeadingLevel: 3, textStyles: false };

function convertChapter(bytes: DocBytes): string | null {
  try {
    return docToHtml(buildDoc(chapterSchema, mainTextDoc(chapterDocJson(bytes))), EXPORT_WRITE);
  } catch (error) {
    console.error('[export] failed to generate HTML:', error);
    return null;
  }
}

/** A chapter's content document as HTML; "" (and a console line) when it cannot be converted. */
export function chapterExportHtml(bytes: DocBytes): string {
  return convertChapter(bytes) ?? '';
}

/** The open project file's name with its first ".qwl" taken out. */
export function projectNameOf(filename: string): string {
  return filename.replace('.qwl', '');
}

/** The last component of a path, after its last slash or backslash. */
export function fileOf(path: string): string {
  return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

const REFERENCES: Record<string, string> = { '&amp;': '&', '&lt;': '<', '&gt;': '>', '&quot;': '"', '&#39;': "'", '&nbsp;': ' ' };

// One pass, so that a written "&amp;lt;" stays the "&lt;" the writer typed.
function decodeReferences(text: string): string {
  return text.replace(/&(?:amp|lt|gt|quot|#39|nbsp);/g, (ref) => REFERENCES[ref]);
}

/** A chapter's HTML as plain text: paragraphs apart by an empty line, scene breaks as "* * *". */
export function htmlToPlainText(html: string): string {
  const text = html
    .replace(/<br\s*\/?>/gi, '\n')
    .replace(/<\/(?:p|h[1-3])>/gi, '\n\n')
    .replace(/<hr\s*\/?>/gi, '\n* * *\n')
    .replace(/<\/(?:li|blockquote)>/gi, '\n')
    .replace(/<[^>]*>/g, '');
  return decodeReferences(text)
    .replace(/\n{3,}/g, '\n\n')
    .trim();
}

/** The plain-text file: each chapter's title underlined with "=", then its text. */
export function exportTextContent(chapters: ExportChapter[]): string {
  let out = '';
  for (const c of chapters) {
    out += `${c.title}\n${'='.repeat(c.title.length)}\n\n${htmlToPlainText(c.content)}\n\n\n`;
  }
  return out;
}

function escapeName(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

const HTML_RULES = [
  "body { font-family: 'Times New Roman', Georgia, serif; max-width: 700px; margin: 2rem auto; padding: 0 1rem; line-height: 1.8; color: #222; }",
  'h1 { font-size: 1.8rem; margin: 3rem 0 1rem; page-break-before: always; }',
  'h2 { font-size: 1.4rem; margin: 2rem 0 0.8rem; }',
  'h3 { font-size: 1.1rem; margin: 1.5rem 0 0.5rem; font-style: italic; }',
  'blockquote { border-left: 3px solid #ccc; padding-left: 1rem; margin: 1rem 0; color: #555; font-style: italic; }',
  'hr { border: none; text-align: center; margin: 2rem 0; }',
  "hr::after { content: '* * *'; letter-spacing: 0.5em; color: #999; }"
];

/** The HTML file: a page with a light book style and each chapter under its title. */
export function exportHtmlContent(chapters: ExportChapter[], projectName: string): string {
  return [
    '<!DOCTYPE html>',
    '<html lang="en">',
    '<head>',
    '  <meta charset="UTF-8">',
    `  <title>${escapeName(projectName)}</title>`,
    '  <style>',
    ...HTML_RULES.map((rule) => `    ${rule}`),
    '  </style>',
    '</head>',
    '<body>',
    ...chapters.map((c) => `<h1>${escapeName(c.title)}</h1>\n${c.content}\n\n`),
    '</body>',
    '</html>'
  ].join('\n');
}

// ---- Word -------------------------------------------------------------------------

const FONT = 'Times New Roman';
const pt = (n: number) => n * 20; // twips
const halfPt = (n: number) => n * 2; // a run's size

interface RunPart {
  text: string;
  bold: boolean;
  italics: boolean;
  underline: boolean;
  strike: boolean;
  breakBefore: boolean;
}

const PIECE_END = /<\/(?:p|h[1-3]|li|blockquote)\s*>/gi;

/** The pieces a chapter's HTML is cut into: after each closing paragraph, heading, item or quotation tag. */
export function htmlPieces(html: string): string[] {
  const pieces: string[] = [];
  let from = 0;
  for (const m of html.matchAll(PIECE_END)) {
    const end = (m.index ?? 0) + m[0].length;
    pieces.push(html.slice(from, end));
    from = end;
  }
  pieces.push(html.slice(from));
  return pieces.map((p) => p.trim()).filter((p) => p !== '');
}

/** The runs of one piece, with the formatting their tags switch on and off. */
export function pieceRuns(piece: string): RunPart[] {
  const body = piece.replace(/<(?:p|h[1-3]|li|blockquote|div)\b[^>]*>/gi, '');
  const runs: RunPart[] = [];
  const state = { bold: false, italics: false, underline: false, strike: false };
  let text = '';
  let breakBefore = false;
  const end = () => {
    if (text === '') return;
    runs.push({ text: decodeReferences(text), ...state, breakBefore });
    text = '';
    breakBefore = false;
  };
  for (const m of body.matchAll(/(<[^>]*>)|([^<]+)/g)) {
    if (m[2] !== undefined) {
      text += m[2];
      continue;
    }
    end();
    const tag = /^<\s*(\/?)\s*([a-z0-9]+)/i.exec(m[1]);
    if (!tag) continue;
    const on = tag[1] === '';
    switch (tag[2].toLowerCase()) {
      case 'strong':
      case 'b':
        state.bold = on;
        break;
      case 'em':
      case 'i':
        state.italics = on;
        break;
      case 'u':
        state.underline = on;
        break;
      case 's':
      case 'strike':
      case 'del':
        state.strike = on;
        break;
      case 'br':
        breakBefore = true;
        break;
    }
  }
  end();
  return runs;
}

function textRuns(runs: RunPart[]): TextRun[] {
  return runs.map(
    (r) =>
      new TextRun({
        text: r.text,
        font: FONT,
        size: halfPt(12),
        bold: r.bold,
        italics: r.italics,
        underline: r.underline ? { type: 'single' } : undefined,
        strike: r.strike,
        break: r.breakBefore ? 1 : undefined
      })
  );
}

const HEADINGS = [
  ['h1', 'Heading1'],
  ['h2', 'Heading2'],
  ['h3', 'Heading3']
] as const;

function pieceParagraph(piece: string, quoted: boolean): Paragraph | null {
  const runs = pieceRuns(piece);
  if (runs.length === 0) return null;
  const options: { -readonly [K in keyof IParagraphOptions]: IParagraphOptions[K] } = { children: textRuns(runs) };
  const heading = HEADINGS.find(([tag]) => new RegExp(`<${tag}\\b`, 'i').test(piece));
  if (heading) options.style = heading[1];
  const align = /text-align:\s*(center|right|justify)/i.exec(piece)?.[1].toLowerCase();
  if (align === 'center') options.alignment = AlignmentType.CENTER;
  else if (align === 'right') options.alignment = AlignmentType.RIGHT;
  else if (align === 'justify') options.alignment = AlignmentType.JUSTIFIED;
  if (quoted) {
    options.indent = { left: 720 };
    options.border = { left: { style: BorderStyle.SINGLE, size: 6, color: '999999', space: 4 } };
  }
  return new Paragraph(options);
}

/** The Word paragraphs of a chapter's HTML. */
export function chapterParagraphs(html: string): Paragraph[] {
  const out: Paragraph[] = [];
  // A quotation holds several paragraphs, each of them a piece of its own.
  let depth = 0;
  for (const piece of htmlPieces(html)) {
    depth += (piece.match(/<blockquote\b/gi) ?? []).length;
    const quoted = depth > 0;
    depth = Math.max(0, depth - (piece.match(/<\/blockquote\s*>/gi) ?? []).length);
    const hr = /<hr\b[^>]*>/i.exec(piece);
    if (hr) {
      out.push(
        new Paragraph({
          alignment: AlignmentType.CENTER,
          spacing: { before: pt(20), after: pt(20) },
          children: [new TextRun({ text: '* * *', font: FONT, size: halfPt(12) })]
        })
      );
      const rest = pieceParagraph(piece.slice((hr.index ?? 0) + hr[0].length), quoted);
      if (rest) out.push(rest);
      continue;
    }
    const p = pieceParagraph(piece, quoted);
    if (p) out.push(p);
  }
  return out;
}

const headingStyle = (id: string, name: string, size: number, before: number, after: number, italics = false) => ({
  id,
  name,
  basedOn: 'Normal',
  next: 'Normal',
  quickFormat: true,
  run: { font: FONT, size: halfPt(size), bold: true, italics, color: '000000' },
  paragraph: { spacing: { before: pt(before), after: pt(after) } }
});

/** The Word document's bytes. */
export async function buildDocx(chapters: ExportChapter[], projectName: string): Promise<Uint8Array> {
  // Sections run on (no section break of their own) so that the title's
  // page break is the only one between chapters.
  const sections: ISectionOptions[] = chapters.map((c, i) => ({
    properties: { type: 'continuous' as never },
    children: [
      new Paragraph({
        style: 'Heading1',
        pageBreakBefore: i > 0,
        spacing: { after: pt(20) },
        children: [new TextRun({ text: c.title, bold: true, font: FONT, size: halfPt(16) })]
      }),
      ...chapterParagraphs(c.content)
    ]
  }));
  if (sections.length === 0) sections.push({ children: [new Paragraph({})] });
  const doc = new Document({
    creator: 'QWL - Loomstead',
    title: projectName,
    styles: {
      paragraphStyles: [
        headingStyle('Heading1', 'Heading 1', 16, 12, 6),
        headingStyle('Heading2', 'Heading 2', 14, 10, 5),
        headingStyle('Heading3', 'Heading 3', 12, 8, 4, true)
      ]
    },
    sections
  });
  const buffer = await Packer.toArrayBuffer(doc);
  return new Uint8Array(buffer);
}

// ---- saving -----------------------------------------------------------------------

const utf8 = new TextEncoder();

async function saveAs(bytes: Uint8Array, title: string, defaultPath: string, filter: string, extension: string): Promise<string | null> {
  const path = await saveDialog({ title, defaultPath, filters: [{ name: filter, extensions: [extension] }] });
  if (path === null) return null;
  await writeFile(path, bytes);
  return path;
}

export async function exportDocx(chapters: ExportChapter[], projectName: string): Promise<string | null> {
  const bytes = await buildDocx(chapters, projectName);
  return saveAs(bytes, 'Export as DOCX', `${projectName}.docx`, 'Word Document', 'docx');
}

export function exportText(chapters: ExportChapter[], projectName: string): Promise<string | null> {
  return saveAs(utf8.encode(exportTextContent(chapters)), 'Export as Text', `${projectName}.txt`, 'Text File', 'txt');
}

export function exportHtml(chapters: ExportChapter[], projectName: string): Promise<string | null> {
  return saveAs(utf8.encode(exportHtmlContent(chapters, projectName)), 'Export as HTML', `${projectName}.html`, 'HTML File', 'html');
}

/** One entry of the export menu, from loading the chapters to the closing toast. */
export async function quickExport(format: QuickExportFormat, filename: string): Promise<void> {
  const projectName = projectNameOf(filename);
  const unreadable: string[] = [];
  try {
    let path: string | null;
    if (format === 'pdf-a4' || format === 'pdf-book') {
      const book = format === 'pdf-book';
      path = await saveDialog({
        title: `Export as PDF (${book ? 'Book 5×8' : 'A4'})`,
        defaultPath: `${projectName}.pdf`,
        filters: [{ name: 'PDF Document', extensions: ['pdf'] }]
      });
      // The back end reads the chapters itself; its failure says nothing
      // about the project file, so the damage check is left out.
      if (path !== null) await invoke('export_pdf', { path, title: projectName, format: book ? 'book' : 'a4' });
    } else {
      const rows = (await getChapters()) ?? [];
      const chapters = rows.map((r) => {
        const content = convertChapter(r.content);
        if (content === null) unreadable.push(r.title ?? '');
        return { title: r.title ?? '', content: content ?? '' };
      });
      const write = format === 'docx' ? exportDocx : format === 'html' ? exportHtml : exportText;
      path = await write(chapters, projectName);
    }
    if (path !== null) show_toast(`Exported to ${fileOf(path)}`, 'success');
    // The file is written, but the writer must know which chapters it lacks.
    if (path !== null && unreadable.length > 0)
      show_toast(`These chapters could not be read and are empty in the export: ${unreadable.join(', ')}`, 'error');
  } catch (error) {
    console.error('Export failed:', error);
    show_toast(`Export failed: ${error instanceof Error ? error.message : String(error)}`, 'error');
  }
}
