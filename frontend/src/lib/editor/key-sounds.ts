// Typing sounds in the chapter editor: every key-down goes to the sound
// module first, which never takes the key, so the editor's own handling of
// it stays exactly as it is.
import { Extension } from '@tiptap/core';
import { Plugin, PluginKey } from '@tiptap/pm/state';
import { editorCaretTop, keySoundOnKeydown } from '../sounds/key-sounds';

export const keySoundKey = new PluginKey('keySounds');

export const KeySoundHook = Extension.create({
  name: 'keySoundHook',
  // Ahead of every key handler, so that keys they take still sound.
  priority: 10_000,
  addProseMirrorPlugins: () => [
    new Plugin({
      key: keySoundKey,
      props: {
        handleKeyDown(view, event) {
          try {
            keySoundOnKeydown(event, () => editorCaretTop(view));
          } catch (error) {
            console.warn('[key sounds] the key hook failed:', error);
          }
          return false;
        }
      }
    })
  ]
});
