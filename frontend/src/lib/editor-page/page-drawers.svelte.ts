// What the editor page shows over itself: in a narrow window the chapter
// list and the side panel behind toggles (wide ones always show both, so the
// writing column keeps its width; one drawer at a time), and the chapter
// list's dialogs (the trash, a chapter's settings, its versions).
import type { ChapterMeta } from '$lib/editor/types';

export class PageDrawers {
  chaptersShown = $state(false);
  panelShown = $state(false);
  trashOpen = $state(false);
  settingsFor = $state<ChapterMeta | null>(null);
  versionsFor = $state<ChapterMeta | null>(null);

  readonly toggleChapters = (): void => {
    this.chaptersShown = !this.chaptersShown;
    this.panelShown = false;
  };

  readonly togglePanel = (): void => {
    this.panelShown = !this.panelShown;
    this.chaptersShown = false;
  };

  readonly closeDrawers = (): void => {
    this.chaptersShown = false;
    this.panelShown = false;
  };
}
