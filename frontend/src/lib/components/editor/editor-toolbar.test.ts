// @vitest-environment happy-dom
// The chapter editor's toolbar over a headless editor: its buttons in order,
// what each one does to the document, the block style menu, and undo and redo.
import { afterEach, describe, expect, it } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import type { ChapterEditor } from '$lib/editor/chapter-editor';
import { headlessEditor, typeText, setDoc, p, t } from '$lib/editor/testing';
import EditorToolbar from './EditorToolbar.svelte';

interface J {
  type?: string;
  text?: string;
  attrs?: Record<string, unknown>;
  content?: J[];
}
const json = (ed: ChapterEditor) => ed.editor.getJSON() as J;

const editors: ChapterEditor[] = [];
function editor(options: Parameters<typeof headlessEditor>[0] = {}): ChapterEditor {
  const ed = headlessEditor(options);
  editors.push(ed);
  return ed;
}
afterEach(() => {
  while (editors.length) editors.pop()!.destroy();
});

describe('toolbar', () => {
  const mounted: Record<string, unknown>[] = [];
  afterEach(() => {
    while (mounted.length) unmount(mounted.pop()!);
    document.body.innerHTML = '';
  });
  function toolbar(ed: ChapterEditor): HTMLElement {
    const target = document.createElement('div');
    document.body.appendChild(target);
    mounted.push(mount(EditorToolbar as never, { target, props: { editor: ed.editor, revision: 0 } }));
    flushSync();
    return target;
  }
  const click = (bar: HTMLElement, title: string) => {
    const button = bar.querySelector<HTMLButtonElement>(`button[title="${title}"]`);
    expect(button, title).not.toBeNull();
    button!.click();
  };

  it('offers its actions in order, the block styles in its menu', () => {
    const bar = toolbar(editor());
    expect([...bar.querySelectorAll('button')].map((b) => b.title)).toEqual([
      'Undo (Ctrl+Z)',
      'Redo (Ctrl+Y)',
      'Bold (Ctrl+B)',
      'Italic (Ctrl+I)',
      'Underline (Ctrl+U)',
      'Strikethrough',
      'Superscript',
      'Subscript',
      'Align left',
      'Center',
      'Align right',
      'Justify',
      'Bullet list',
      'Numbered list',
      'Block quote',
      'Scene break ( * * * )',
      'Time break'
    ]);
    expect([...bar.querySelectorAll('option')].map((o) => o.textContent)).toEqual(['Body', 'Heading 1', 'Heading 2', 'Heading 3', 'Heading 4']);
  });

  // [button, what the first block (or "Hello" in it) becomes; "Hello" is selected]
  const actions: [string, (doc: J) => unknown, unknown][] = [
    ['Bold (Ctrl+B)', (d) => d.content![0].content![0], { marks: [{ type: 'bold' }] }],
    ['Italic (Ctrl+I)', (d) => d.content![0].content![0], { marks: [{ type: 'italic' }] }],
    ['Underline (Ctrl+U)', (d) => d.content![0].content![0], { marks: [{ type: 'underline' }] }],
    ['Strikethrough', (d) => d.content![0].content![0], { marks: [{ type: 'strike' }] }],
    ['Superscript', (d) => d.content![0].content![0], { marks: [{ type: 'superscript' }] }],
    ['Subscript', (d) => d.content![0].content![0], { marks: [{ type: 'subscript' }] }],
    ['Center', (d) => d.content![0].attrs, { textAlign: 'center' }],
    ['Align right', (d) => d.content![0].attrs, { textAlign: 'right' }],
    ['Justify', (d) => d.content![0].attrs, { textAlign: 'justify' }],
    ['Bullet list', (d) => d.content![0].type, 'bulletList'],
    ['Numbered list', (d) => d.content![0].type, 'orderedList'],
    ['Block quote', (d) => d.content![0].type, 'blockquote'],
    ['Scene break ( * * * )', (d) => d.content!.map((n) => n.type).includes('horizontalRule'), true],
    ['Time break', (d) => d.content!.find((n) => n.type === 'timeBreak')?.attrs, { label: 'Time jump' }]
  ];
  it.each(actions)('%s', (title, pick, expected) => {
    const ed = editor();
    setDoc(ed, [p(t('Hello world'))]);
    ed.editor.commands.setTextSelection({ from: 1, to: 6 });
    click(toolbar(ed), title);
    expect(pick(json(ed))).toMatchObject(expected as object);
  });

  it('the block style menu shows the block at the cursor; Body makes a paragraph', () => {
    const ed = editor();
    setDoc(ed, [p(t('Hello'))]);
    ed.editor.commands.setTextSelection(2);
    const bar = toolbar(ed);
    const select = bar.querySelector('select')!;
    select.value = '3';
    select.dispatchEvent(new Event('change', { bubbles: true }));
    expect(json(ed).content![0]).toMatchObject({ type: 'heading', attrs: { level: 3 } });
    unmount(mounted.pop()!);
    expect(toolbar(ed).querySelector('select')!.value).toBe('3');
    const again = document.querySelectorAll('select');
    const menu = again[again.length - 1] as HTMLSelectElement;
    menu.value = 'body';
    menu.dispatchEvent(new Event('change', { bubbles: true }));
    expect(json(ed).content![0].type).toBe('paragraph');
  });

  it('undo and redo follow the history; a time break is refused inside another', () => {
    const source = editor();
    setDoc(source, [{ type: 'timeBreak', attrs: { label: 'Later' }, content: [p(t('x'))] }]);
    const ed = editor({ content: source.encode() });
    ed.editor.commands.setTextSelection(3);
    // The page draws the bar again after every transaction.
    const bar = () => {
      if (mounted.length) unmount(mounted.pop()!);
      return toolbar(ed);
    };
    const button = (title: string) => bar().querySelector<HTMLButtonElement>(`button[title="${title}"]`)!;
    expect([button('Undo (Ctrl+Z)').disabled, button('Redo (Ctrl+Y)').disabled]).toEqual([true, true]);
    click(bar(), 'Time break');
    expect(json(ed).content!.length).toBe(1);
    typeText(ed, 'y');
    const inner = () => json(ed).content![0].content![0].content![0].text;
    expect(inner()).toBe('xy');
    button('Undo (Ctrl+Z)').click();
    expect(inner()).toBe('x');
    expect(button('Redo (Ctrl+Y)').disabled).toBe(false);
    button('Redo (Ctrl+Y)').click();
    expect(inner()).toBe('xy');
  });
});
