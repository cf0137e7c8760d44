// Chapter and page documents as HTML, written by our own small writer so the
// bytes do not depend on a DOM implementation. A document is first built as
// a ProseMirror node of the chapter or the page schema: a node or mark type
// that the schema lacks fails the conversion, attributes it does not know
// are dropped.
import { Mark, Schema, type MarkSpec, type Node as PMNode, type NodeSpec } from 'prosemirror-model';

import { cleanFontName, readImageId, readNumber, safeAlign, safeLength } from './css-values';
import type { PMJson } from './main-text';

/** "&", "<" and ">" escaped; quotes stay. Null or absent is "". */
export function escapeHtmlText(text: string | null | undefined): string {
  if (text === null || text === undefined) return '';
  return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

function escapeText(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/\u00a0/g, '&nbsp;');
}

/** An attribute value as written between double quotes. */
export function escapeAttr(value: string): string {
  return value
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/\u00a0/g, '&nbsp;');
}

const attrSpec = (defaults: Record<string, unknown>) =>
  Object.fromEntries(Object.entries(defaults).map(([k, v]) => [k, { default: v }]));

const BLOCK_NODES: Record<string, NodeSpec> = {
  doc: { content: 'block*' },
  paragraph: { group: 'block', content: 'inline*', attrs: attrSpec({ textAlign: null }) },
  blockquote: { group: 'block', content: 'block*' },
  bulletList: { group: 'block', content: 'block*' },
  orderedList: { group: 'block', content: 'block*', attrs: attrSpec({ start: 1, type: null }) },
  listItem: { content: 'block*' },
  codeBlock: { group: 'block', content: 'inline*', attrs: attrSpec({ language: null }) },
  horizontalRule: { group: 'block' },
  hardBreak: { group: 'inline', inline: true },
  text: { group: 'inline' }
};

const CHAPTER_ONLY_NODES: Record<string, NodeSpec> = {
  heading: { group: 'block', content: 'inline*', attrs: attrSpec({ level: 1, textAlign: null }) },
  timeBreak: { group: 'block', content: 'block*', attrs: attrSpec({ label: 'Time jump' }) },
  noteMarker: { group: 'inline', inline: true, attrs: attrSpec({ commentId: null, highlightLen: 0 }) },
  stateMarker: { group: 'inline', inline: true, attrs: attrSpec({ stateId: null, stateType: 'fact' }) }
};

const PAGE_ONLY_NODES: Record<string, NodeSpec> = {
  image: { group: 'block', attrs: attrSpec({ imageId: null, alt: null, width: null }) }
};

// The order of the marks is the order they nest in, outermost first.
const link: MarkSpec = { attrs: attrSpec({ href: null }) };
const textStyle: MarkSpec = { attrs: attrSpec({ fontSize: null, fontFamily: null }) };
const plain: MarkSpec = {};

/**
 * Chapters: the editor's nodes and marks. The editor keeps font sizes and
 * families (`textStyle`) of pasted text, so chapters take that mark too
 * rather than losing their whole text to it.
 */
export const chapterSchema = new Schema({
  nodes: { ...BLOCK_NODES, ...CHAPTER_ONLY_NODES },
  marks: { link, textStyle, bold: plain, code: plain, italic: plain, strike: plain, underline: plain, superscript: plain, subscript: plain }
});

/** Free-form matter pages: no headings, time breaks, markers, superscript or subscript; text styles and images. */
export const pageSchema = new Schema({
  nodes: { ...BLOCK_NODES, ...PAGE_ONLY_NODES },
  marks: { link, textStyle, bold: plain, code: plain, italic: plain, strike: plain, underline: plain }
});

function knownAttrs(spec: Record<string, unknown>, attrs: Record<string, unknown> | undefined): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  if (!attrs || typeof attrs !== 'object') return out;
  for (const k of Object.keys(spec)) if (k in attrs) out[k] = attrs[k];
  return out;
}

/** The JSON document as a node of the schema; throws on a type the schema lacks. */
export function buildDoc(schema: Schema, json: PMJson): PMNode {
  const build = (j: PMJson): PMNode => {
    if (!j || typeof j !== 'object' || typeof j.type !== 'string') throw new RangeError('Invalid node data');
    const type = schema.nodes[j.type];
    if (!type) throw new RangeError(`There is no node type ${j.type} in this schema`);
    let marks: readonly Mark[] = Mark.none;
    if (j.marks !== undefined) {
      if (!Array.isArray(j.marks)) throw new RangeError('Invalid mark data');
      marks = Mark.setFrom(
        j.marks.map((m) => {
          const markType = schema.marks[m?.type];
          if (!markType) throw new RangeError(`There is no mark type ${m?.type} in this schema`);
          return markType.create(knownAttrs(markType.spec.attrs ?? {}, m.attrs));
        })
      );
    }
    if (j.type === 'text') {
      if (typeof j.text !== 'string' || j.text === '') throw new RangeError('Invalid text node');
      return schema.text(j.text, marks);
    }
    if (j.content !== undefined && !Array.isArray(j.content)) throw new RangeError('Invalid content');
    const content = (j.content ?? []).map(build);
    return type.create(knownAttrs(type.spec.attrs ?? {}, j.attrs), content, marks);
  };
  return build(json);
}

const LINK_SCHEMES = new Set(['http', 'https', 'ftp', 'ftps', 'mailto', 'tel', 'callto', 'sms', 'cid', 'xmpp']);

/** The link target as written: a relative one or one of the allowed schemes, else "". */
export function safeHref(href: unknown): string {
  if (typeof href !== 'string') return '';
  // Browsers ignore white space and control characters inside a scheme.
  // eslint-disable-next-line no-control-regex
  const squeezed = href.replace(/[\u0000-\u0020\u00a0\u1680\u180e\u2000-\u2029\u205f\u3000]/g, '');
  const m = /^([a-z][a-z0-9+.-]*):/i.exec(squeezed);
  if (m && !LINK_SCHEMES.has(m[1].toLowerCase())) return '';
  return href;
}

const attr = (name: string, value: string) => ` ${name}="${escapeAttr(value)}"`;

function textStyleAttr(m: Mark): string {
  const parts: string[] = [];
  const size = safeLength(m.attrs.fontSize);
  if (size) parts.push(`font-size: ${size}`);
  // Written without quotes: only what a list of family names is made of.
  const family = cleanFontName(m.attrs.fontFamily).replace(/[^\p{L}\p{N}\s,._-]/gu, '').trim();
  if (family !== '') parts.push(`font-family: ${family}`);
  return parts.length > 0 ? attr('style', parts.join('; ')) : '';
}

const MARK_TAGS: Record<string, string> = {
  bold: 'strong',
  code: 'code',
  italic: 'em',
  strike: 's',
  underline: 'u',
  superscript: 'sup',
  subscript: 'sub'
};

function openMark(m: Mark): string {
  const name = m.type.name;
  if (name === 'link') {
    return `<a${attr('href', safeHref(m.attrs.href))}${attr('target', '_blank')}${attr('rel', 'noopener noreferrer nofollow')}>`;
  }
  if (name === 'textStyle') return `<span${textStyleAttr(m)}>`;
  return `<${MARK_TAGS[name]}>`;
}

function closeMark(m: Mark): string {
  const name = m.type.name;
  if (name === 'link') return '</a>';
  if (name === 'textStyle') return '</span>';
  return `</${MARK_TAGS[name]}>`;
}

function alignStyle(node: PMNode): string {
  const align = safeAlign(node.attrs.textAlign);
  return align ? attr('style', `text-align: ${align}`) : '';
}

export interface WriteOptions {
  /** The URL of an image of the image store. */
  imageUrl: (id: number) => string;
  /** The deepest heading written as its own level (4 unless said); deeper ones are written as h1. */
  maxHeadingLevel?: number;
  /** Whether pasted font sizes and families are written (true unless said); else only their text. */
  textStyles?: boolean;
}

function idText(v: unknown): string {
  return v === null || v === undefined ? '' : String(v);
}

function writeNode(node: PMNode, out: string[], opts: WriteOptions): void {
  const inner = () => writeContent(node, out, opts);
  const wrap = (open: string, close: string) => {
    out.push(open);
    inner();
    out.push(close);
  };
  switch (node.type.name) {
    case 'text':
      out.push(escapeText(node.text ?? ''));
      return;
    case 'paragraph':
      return wrap(`<p${alignStyle(node)}>`, '</p>');
    case 'heading': {
      const level = node.attrs.level;
      const deepest = opts.maxHeadingLevel ?? 4;
      const tag = Number.isInteger(level) && level >= 1 && level <= deepest ? `h${level}` : 'h1';
      return wrap(`<${tag}${alignStyle(node)}>`, `</${tag}>`);
    }
    case 'blockquote':
      return wrap('<blockquote>', '</blockquote>');
    case 'bulletList':
      return wrap('<ul>', '</ul>');
    case 'orderedList': {
      const start = readNumber(node.attrs.start);
      const startAttr = start !== undefined && Number.isInteger(start) && start !== 1 ? attr('start', String(start)) : '';
      const type = node.attrs.type;
      const typeAttr = typeof type === 'string' && type !== '' ? attr('type', type) : '';
      return wrap(`<ol${startAttr}${typeAttr}>`, '</ol>');
    }
    case 'listItem':
      return wrap('<li>', '</li>');
    case 'codeBlock': {
      const lang = node.attrs.language;
      const cls = typeof lang === 'string' && lang !== '' ? attr('class', `language-${lang}`) : '';
      return wrap(`<pre><code${cls}>`, '</code></pre>');
    }
    case 'horizontalRule':
      out.push('<hr>');
      return;
    case 'hardBreak':
      out.push('<br>');
      return;
    case 'timeBreak': {
      const label = node.attrs.label === null || node.attrs.label === undefined ? 'Time jump' : String(node.attrs.label);
      return wrap(`<div${attr('data-time-break', '')}${attr('data-label', label)}${attr('class', 'time-break-wrapper')}>`, '</div>');
    }
    case 'noteMarker':
      out.push(
        `<span${attr('data-note-marker', '')}${attr('data-comment-id', idText(node.attrs.commentId))}${attr('data-highlight-len', idText(node.attrs.highlightLen ?? 0))}${attr('class', 'note-marker-anchor')}></span>`
      );
      return;
    case 'stateMarker':
      out.push(
        `<span${attr('data-state-marker', '')}${attr('data-state-id', idText(node.attrs.stateId))}${attr('data-state-type', idText(node.attrs.stateType ?? 'fact'))}${attr('class', 'state-marker-anchor')}></span>`
      );
      return;
    case 'image': {
      const id = readImageId(node.attrs.imageId);
      const src = id === null ? '' : attr('src', opts.imageUrl(id));
      const alt = typeof node.attrs.alt === 'string' && node.attrs.alt !== '' ? attr('alt', node.attrs.alt) : '';
      const width = safeLength(node.attrs.width);
      const style = width
        ? `width: ${width}; display: block; margin-left: auto; margin-right: auto`
        : 'display: block; margin-left: auto; margin-right: auto;';
      out.push(`<img${src}${alt}${attr('style', style)}>`);
      return;
    }
    default:
      throw new RangeError(`No writer for node type ${node.type.name}`);
  }
}

// A node's children; the marks of inline children open and close around
// runs of them, the longest shared run of outer marks kept open.
function writeContent(parent: PMNode, out: string[], opts: WriteOptions): void {
  const active: Mark[] = [];
  parent.forEach((child) => {
    if (child.isInline) {
      const marks = opts.textStyles === false ? child.marks.filter((m) => m.type.name !== 'textStyle') : child.marks;
      let keep = 0;
      while (keep < active.length && keep < marks.length && marks[keep].eq(active[keep])) keep++;
      while (active.length > keep) out.push(closeMark(active.pop() as Mark));
      for (let i = keep; i < marks.length; i++) {
        out.push(openMark(marks[i]));
        active.push(marks[i]);
      }
    }
    writeNode(child, out, opts);
  });
  while (active.length > 0) out.push(closeMark(active.pop() as Mark));
}

/** The document's HTML: its children with nothing around them. */
export function docToHtml(doc: PMNode, opts: WriteOptions): string {
  const out: string[] = [];
  writeContent(doc, out, opts);
  return out.join('');
}
