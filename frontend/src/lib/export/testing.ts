// Chapter documents for tests: ProseMirror JSON of the editor's schema
// stored as the Yjs bytes a chapter keeps.
import { getSchema, type JSONContent } from '@tiptap/core';
import { prosemirrorJSONToYXmlFragment } from '@tiptap/y-tiptap';
import * as Y from 'yjs';

import { schemaExtensions } from '$lib/editor/chapter-editor';
import { parseNotation } from '$lib/editor/testing';

let schema: ReturnType<typeof getSchema> | null = null;

/**
 * The bytes of a chapter document holding these blocks. The document's
 * client id is fixed, so equal content gives equal bytes and a test can rely
 * on their length.
 */
export function chapterBytes(content: JSONContent[]): Uint8Array {
  schema ??= getSchema(schemaExtensions());
  const ydoc = new Y.Doc();
  ydoc.clientID = 1;
  prosemirrorJSONToYXmlFragment(schema, { type: 'doc', content }, ydoc.getXmlFragment('prosemirror'));
  try {
    return Y.encodeStateAsUpdate(ydoc);
  } finally {
    ydoc.destroy();
  }
}

/** The bytes of a chapter written in the tracked-changes notation of the editor's tests. */
export function notatedBytes(source: string): Uint8Array {
  return chapterBytes(parseNotation(source).content);
}
