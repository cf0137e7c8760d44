// The story bible as the editor page sees it: the entities whose mentions
// are highlighted in the text, the state markers of the open chapter and
// their entities, the caret and the last selection the entity view may pin
// as an excerpt, and what a click on a mention or a marker opens in the side
// panel.
import { tick } from 'svelte';
import { addEntityNote, addStateMarker, checkSpelling, getEntities, getStateMarker, listChapterMarkerEntities, scanText } from '$lib/api';
import { show_toast } from '$lib/toast';
import type { ChapterEditor, MentionOptions } from '$lib/editor/chapter-editor';
import type { MenuTarget } from '$lib/editor/context-target';
import { readEntities, type Entity } from '$lib/story-bible/entity-types';

/** What the page asks of the side panel's entity view. */
export interface EntityPanelHandle {
  showList(): void;
  focusEntity(id: number, options?: { stateTab?: boolean; stateId?: number | null }): Promise<void>;
  cardsChanged(id: number): Promise<void>;
}

/** What the story bible's view asks of the page. */
export interface StoryBibleViewHost {
  /** The open chapter's editor, or null. */
  editor(): ChapterEditor | null;
  /** The chapter picked, or null. */
  chapterId(): number | null;
  /** Shows the side panel's Entities tab, in a narrow window too; `keep` stores it as the tab shown. */
  showEntities(keep: boolean): void;
  /** Opens the chapter when needed, then selects the marker. */
  selectMarker(chapterId: number, markerId: number): void;
}

export class StoryBibleView {
  entities = $state<Entity[]>([]);
  /** The entities whose mentions are highlighted. */
  readonly viewedIds = $derived(new Set(this.entities.filter((e) => e.visible).map((e) => e.id)));
  entityPanel = $state<EntityPanelHandle | null>(null);
  /** The entity open in the panel's entity view (for the context menu). */
  openEntity = $state<{ id: number; name: string } | null>(null);
  /** A name the context menu asks the panel to create an entity for. */
  pendingEntityName = $state<string | null>(null);
  /** The last selection that held more than white space; pinning forgets it. */
  private remembered: { text: string; from: number; to: number } | null = null;
  selectedText = $state('');
  /** The caret of the open chapter; the counter rises with every move and every change of the text. */
  caret = $state({ pos: 0, counter: 0 });
  selectedMarkerId = $state<number | null>(null);
  /** The entity of each state marker of the open chapter, by marker id: the markers' colours. */
  markerEntities = $state.raw(new Map<number, number>());

  readonly mentionOptions: Omit<MentionOptions, 'onReady' | 'firstScanDelay'> = {
    scan: (text) => scanText(text),
    checkSpelling: (words) => checkSpelling(words),
    viewed: () => this.viewedIds,
    onEntityClick: (id, name, withCtrl) => void this.entityClicked(id, name, withCtrl)
  };

  /** What the side panel's entity view asks of the open chapter's editor. */
  readonly entityEditor = {
    rememberedAnchors: () => {
      const api = this.host.editor();
      return this.remembered && api ? api.createRelativePositions(this.remembered.from, this.remembered.to) : null;
    },
    resolve: (a: number[], b: number[]) => this.host.editor()?.resolveRelativePositions(a, b) ?? null,
    textBetween: (a: number, b: number) => this.host.editor()?.textBetween(a, b) ?? '',
    doc: () => this.host.editor()?.editor.state.doc ?? null,
    selectMarker: (chapterId: number, markerId: number) => this.host.selectMarker(chapterId, markerId),
    clearMarkerSelection: () => this.host.editor()?.clearStateMarkerSelection(),
    removeMarker: (id: number) => this.host.editor()?.removeStateMarker(id)
  };

  constructor(private readonly host: StoryBibleViewHost) {}

  async reloadEntities(): Promise<void> {
    try {
      this.entities = readEntities(await getEntities());
    } catch (error) {
      console.error('[entities] load failed:', error);
      this.entities = [];
    }
    this.host.editor()?.refreshMarks();
  }

  /** After every change of an entity made on this page. */
  readonly entitiesChanged = async (): Promise<void> => {
    await this.reloadEntities();
    this.host.editor()?.clearSpellCache();
    void this.host.editor()?.rescan();
  };

  /** The selection of the open chapter changed; one with more than white space is kept for pinning. */
  selectionChanged(ed: ChapterEditor, text: string): void {
    this.caretMoved(ed);
    if (text.trim() !== '') {
      const { from, to } = ed.editor.state.selection;
      this.remembered = { text, from, to };
      this.selectedText = text;
    }
  }

  readonly caretMoved = (ed: ChapterEditor): void => {
    if (ed !== this.host.editor()) return;
    this.caret = { pos: ed.editor.state.selection.from, counter: this.caret.counter + 1 };
    this.selectedMarkerId = ed.selectedStateMarker;
  };

  private async entityClicked(id: number, name: string, withCtrl: boolean): Promise<void> {
    const api = this.host.editor();
    if (withCtrl && this.remembered && api) {
      const anchors = api.createRelativePositions(this.remembered.from, this.remembered.to);
      if (!anchors) return;
      try {
        await addEntityNote(id, this.host.chapterId(), anchors.yStart, anchors.yEnd);
      } catch (error) {
        console.error('[entity] pin excerpt failed:', error);
        return;
      }
      show_toast(`Pinned to ${name}`, 'success');
      this.remembered = null;
      this.selectedText = '';
      (this.host.editor() as ChapterEditor).clearSelection();
    }
    this.host.showEntities(true);
    await tick();
    this.entityPanel?.focusEntity(id);
  }

  /** An excerpt was pinned from the panel: the selection it came from is forgotten. */
  readonly pinned = (): void => {
    this.remembered = null;
    this.selectedText = '';
    this.host.editor()?.clearSelection();
  };

  /** The context menu asks for an entity of this name. */
  createEntity(word: string): void {
    this.host.showEntities(false);
    this.pendingEntityName = word;
  }

  // ---- state markers -------------------------------------------------------------------

  /** An editor was made (or dropped) for the chapter picked: its markers' entities are read. */
  editorShown(ed: ChapterEditor | null): void {
    this.markerEntities = new Map();
    this.selectedMarkerId = null;
    const chapterId = this.host.chapterId();
    if (ed && chapterId !== null) void this.loadMarkerEntities(chapterId);
  }

  private async loadMarkerEntities(chapterId: number): Promise<void> {
    try {
      const pairs = await listChapterMarkerEntities(chapterId);
      if (this.host.chapterId() !== chapterId) return;
      this.markerEntities = new Map(Array.isArray(pairs) ? (pairs as [number, number][]) : []);
    } catch (error) {
      console.error('[entity-state] marker colours failed:', error);
    }
  }

  readonly markerClicked = async (id: number): Promise<void> => {
    let marker: { entity_id: number } | null;
    try {
      marker = await getStateMarker(id);
    } catch (error) {
      console.error('[entity-state] marker click failed:', error);
      return;
    }
    if (!marker) return;
    await this.showEntityState(marker.entity_id, id);
  };

  private async showEntityState(entityId: number, markerId: number): Promise<void> {
    this.host.showEntities(true);
    await tick();
    await this.entityPanel?.focusEntity(entityId, { stateTab: true, stateId: markerId });
  }

  /** Puts a state marker of the entity at the right-clicked place and shows its state. */
  async setStateValue(target: MenuTarget, entityId: number): Promise<void> {
    const chapterId = this.host.chapterId();
    const ed = this.host.editor();
    if (chapterId === null || !ed) return;
    // The writer may type while the record is made: the place moves with the text.
    const place = ed.createRelativePositions(target.from, target.from);
    let id: number;
    try {
      id = await addStateMarker(entityId, chapterId);
    } catch (error) {
      console.error('[entity-state] add marker failed:', error);
      return;
    }
    if (this.host.editor() !== ed) return;
    const at = place ? ed.resolveRelativePositions(place.yStart, place.yEnd)?.from : undefined;
    ed.insertStateMarker(Math.min(at ?? target.from, ed.editor.state.doc.content.size), id);
    this.markerEntities = new Map([...this.markerEntities, [id, entityId]]);
    await this.showEntityState(entityId, id);
  }
}
