// Chapter documents for tests: ProseMirror JSON of the editor's schema
// stored as the Yjs bytes a chapter keeps.
import { getSchema, type JSONContent } from '@tiptap/core';
import { prosemirrorJSONToYDoc } from '@tiptap/y-tiptap';
import * as Y from 'yjs';

import { schemaExtensions } from '$lib/editor/chapter-editor';
import { parseNotation } from '$lib/editor/testing';

let schema: ReturnType<typeof getSchema> | null = null;

/** The bytes of a chapter document holding these blocks. */
export function chapterBytes(content: JSONContent[]): Uint8Array {
  schema ??= getSchema(schemaExtensions());
  const ydoc = prosemirrorJSONToYDoc(schema, { type: 'doc', content });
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
