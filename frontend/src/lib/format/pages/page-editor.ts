// The editor of rich-text matter pages: paragraphs, quotations, lists and
// block images, with fonts, sizes and alignment, but no headings (a matter
// page is not part of the book's outline). Pasted text arrives as plain
// lines so formatting copied from elsewhere never leaks into the page.
import { Editor, getSchema, mergeAttributes, type JSONContent } from '@tiptap/core';
import StarterKit from '@tiptap/starter-kit';
import TextAlign from '@tiptap/extension-text-align';
import { TextStyle, FontFamily, FontSize } from '@tiptap/extension-text-style';
import Image from '@tiptap/extension-image';
import { Placeholder } from '@tiptap/extensions';
import type { NodeViewRendererProps } from '@tiptap/core';
import { imageSrcFor } from '$lib/api';
import { imageWidth, pastedLines, type DocNode } from './content';

export const PAGE_PLACEHOLDER = 'Start writing...';

function imageIdOf(value: unknown): number | null {
  const id = typeof value === 'string' ? Number(value) : value;
  return typeof id === 'number' && Number.isInteger(id) ? id : null;
}

/**
 * A block image of the image store, named by its id so the typesetting can
 * read its bytes; its width is stored as CSS pixels ("320px"). The handle at
 * its lower right corner resizes it; as the image is centred, the width grows
 * by twice the pointer's travel so the corner stays under the pointer.
 */
export const PageImage = Image.extend({
  addAttributes() {
    return {
      imageId: {
        default: null,
        parseHTML: (el: HTMLElement) => imageIdOf(el.getAttribute('data-image-id')),
        renderHTML: (attrs: Record<string, unknown>) => (attrs.imageId === null ? {} : { 'data-image-id': String(attrs.imageId) })
      },
      alt: { default: null },
      width: {
        default: null,
        parseHTML: (el: HTMLElement) => el.style.width || null,
        renderHTML: (attrs: Record<string, unknown>) => (attrs.width ? { style: `width: ${String(attrs.width)}` } : {})
      }
    };
  },
  renderHTML({ node, HTMLAttributes }) {
    return ['img', mergeAttributes(HTMLAttributes, { src: imageSrcFor(imageIdOf(node.attrs.imageId)) ?? '' })];
  },
  addInputRules() {
    return [];
  },
  addNodeView() {
    return ({ node: first, getPos, editor }: NodeViewRendererProps) => {
      let node = first;
      const dom = document.createElement('div');
      dom.className = 'page-image';
      const img = document.createElement('img');
      img.draggable = false;
      const handle = document.createElement('span');
      handle.className = 'page-image-handle';
      handle.title = 'Drag to resize';
      dom.append(img, handle);

      const show = () => {
        img.src = imageSrcFor(imageIdOf(node.attrs.imageId)) ?? '';
        img.alt = String(node.attrs.alt ?? '');
        img.style.width = node.attrs.width ? String(node.attrs.width) : '';
      };
      show();

      handle.addEventListener('pointerdown', (down: PointerEvent) => {
        down.preventDefault();
        const startX = down.clientX;
        const startWidth = img.getBoundingClientRect().width;
        const widthAt = (x: number) => imageWidth(startWidth + 2 * (x - startX));
        handle.setPointerCapture?.(down.pointerId);
        const move = (event: PointerEvent) => {
          img.style.width = widthAt(event.clientX);
        };
        const up = (event: PointerEvent) => {
          handle.removeEventListener('pointermove', move);
          handle.removeEventListener('pointerup', up);
          const pos = typeof getPos === 'function' ? getPos() : undefined;
          if (typeof pos !== 'number') return;
          editor.view.dispatch(editor.view.state.tr.setNodeAttribute(pos, 'width', widthAt(event.clientX)));
        };
        handle.addEventListener('pointermove', move);
        handle.addEventListener('pointerup', up);
      });

      return {
        dom,
        update(next) {
          if (next.type !== node.type) return false;
          node = next;
          show();
          return true;
        },
        stopEvent: (event: Event) => event.target === handle,
        ignoreMutation: () => true
      };
    };
  }
}).configure({ inline: false, allowBase64: false });

export function pageExtensions() {
  return [
    StarterKit.configure({ heading: false, link: { openOnClick: false } }),
    TextStyle,
    FontFamily,
    FontSize,
    TextAlign.configure({ types: ['paragraph'] }),
    PageImage,
    Placeholder.configure({ placeholder: PAGE_PLACEHOLDER })
  ];
}

/**
 * Whether the page editor can show a stored document as it is. One it cannot
 * (a node or mark it does not know) would open empty, and saving would put
 * the empty page over the stored one.
 */
export function pageContentReadable(content: DocNode): boolean {
  try {
    getSchema(pageExtensions()).nodeFromJSON(content).check();
    return true;
  } catch {
    return false;
  }
}

export function createPageEditor(element: HTMLElement | null, content: DocNode, onchange: () => void): Editor {
  const editor: Editor = new Editor({
    element: element ?? undefined,
    extensions: pageExtensions(),
    content: content as JSONContent,
    onTransaction: onchange,
    editorProps: {
      handlePaste(_view, event) {
        const text = event.clipboardData?.getData('text/plain');
        if (!text) return false;
        editor.chain().focus().insertContent(pastedLines(text) as JSONContent[]).run();
        return true;
      }
    }
  });
  return editor;
}

/** The document as it is stored: JSON text of the whole document. */
export function pageDocumentText(editor: Editor): string {
  const doc = editor.getJSON();
  return JSON.stringify({ type: 'doc', content: doc.content ?? [] });
}
