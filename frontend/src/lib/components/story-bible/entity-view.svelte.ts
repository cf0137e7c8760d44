// The open entity of the Entities panel: its record and the fields being
// edited, its excerpts, kanban cards and checkpoints, and the actions on
// them. The header and the tabs of the entity view share this one object, so
// a value survives a change of tab (a half-written card, an alias being
// typed) and the tab labels can count what the tabs hold.
import type { DndEvent } from 'svelte-dnd-action';
import type { Node as PMNode } from '@tiptap/pm/model';
import {
  addAlias,
  addEntityFreeNote,
  deleteEntity,
  deleteEntityNote,
  getChapter,
  getDistinctStateKeys,
  getEntityFreeNotes,
  getEntityMarkerSections,
  getEntityMarkers,
  getEntityNotes,
  getIncomingEntityRefs,
  getProjectSetting,
  getTimeSectionOrder,
  reorderEntityFreeNotes,
  setEntityAge,
  setEntitySubtitle,
  updateEntity,
  updateEntityCustomFields
} from '$lib/api';
import type { EntityFreeNote, EntityNote } from '$lib/api';
import { show_toast } from '$lib/toast';
import { extractExcerptText } from '$lib/editor/ydoc';
import type { Checkpoint, IncomingRef, MarkerSection, OrderEntry } from '$lib/story-bible/state';
import { colorToSend, defaultTypeColor, shownColor, type Entity, type EntityType } from '$lib/story-bible/entity-types';
import { formKey, readFieldDefs, readFieldValues, type FieldDef } from '$lib/story-bible/panel';

/** Where a click in the panel sends the editor: a character position or a document range. */
export type Hint = number | { pmFrom: number; pmTo: number } | null;

export interface EditorLink {
  /** Anchors of the remembered selection; null when the editor cannot give them. */
  rememberedAnchors: () => { yStart: number[]; yEnd: number[] } | null;
  resolve: (yStart: number[], yEnd: number[]) => { from: number; to: number } | null;
  textBetween: (from: number, to: number) => string;
  /** The open chapter's live document, or null. */
  doc: () => PMNode | null;
  /** Opens the chapter when needed, selects the marker and scrolls it into view. */
  selectMarker: (chapterId: number, markerId: number) => void;
  clearMarkerSelection: () => void;
  removeMarker: (markerId: number) => void;
}

export type FreeNote = EntityFreeNote;

export interface Excerpt {
  note: EntityNote;
  text: string | null;
  range: { from: number; to: number } | null;
}

/** The values of the form that makes a new entity. */
export interface CreateFormValues {
  name: string;
  type: EntityType;
  color: string;
  subtitle: string;
  description: string;
  age: string;
  alias: string;
  aliases: string[];
}

/** A blank form for a new entity, a character unless the writer picks another type. */
export function blankCreateForm(name: string): CreateFormValues {
  return { name, type: 'character', color: defaultTypeColor('character'), subtitle: '', description: '', age: '', alias: '', aliases: [] };
}

/** What the open entity needs from the panel, read when used so it is always current. */
export interface EntityViewLink {
  editor: () => EditorLink;
  openChapterId: () => number | null;
  /** The entity list changed in the back end: the page reloads it. */
  changed: () => Promise<void>;
}

export class OpenEntity {
  current = $state<Entity | null>(null);
  edit = $state({ name: '', type: 'character', color: '#000000', subtitle: '', age: '', description: '' });
  aliasField = $state('');
  confirmDelete = $state(false);
  loadingData = $state(false);
  excerpts = $state<Excerpt[]>([]);
  cards = $state<FreeNote[]>([]);
  markers = $state<Checkpoint[]>([]);
  stateKeys = $state<string[]>([]);
  incoming = $state<IncomingRef[]>([]);
  sectionOrder = $state<OrderEntry[]>([]);
  markerSections = $state<MarkerSection[]>([]);
  cardText = $state('');
  typeMenu = $state(false);
  askType = $state<EntityType | null>(null);
  fields = $state<FieldDef[]>([]);
  values = $state<Record<string, string>>({});
  #loadToken = 0;
  // Count the reads of the card and excerpt lists: a list read by an opening
  // load must not replace one read after a card or an excerpt was added while
  // that load was under way.
  #cardsToken = 0;
  #excerptsToken = 0;
  #link: EntityViewLink;

  constructor(link: EntityViewLink) {
    this.#link = link;
  }

  /** Shows `entity` with its edits reset; `load` then fetches what its tabs list. */
  open(entity: Entity): void {
    this.current = entity;
    this.edit = {
      name: entity.name,
      type: entity.entity_type,
      color: shownColor(entity.color, entity.entity_type),
      subtitle: entity.subtitle,
      age: entity.age,
      description: entity.description
    };
    this.aliasField = '';
    this.confirmDelete = false;
    this.typeMenu = false;
    this.askType = null;
  }

  /** The second half of opening: the custom fields' values and the tabs' lists. */
  async load(entity: Entity): Promise<void> {
    this.values = readFieldValues(entity.custom_fields);
    void this.loadFields(entity.entity_type);
    await this.loadData(entity.id);
  }

  private async loadData(id: number): Promise<void> {
    const token = ++this.#loadToken;
    this.loadingData = true;
    try {
      const excerptsToken = ++this.#excerptsToken;
      const notes = await getEntityNotes(id);
      const cardsToken = ++this.#cardsToken;
      const free = await getEntityFreeNotes(id);
      const marks = await getEntityMarkers(id);
      const keys = await getDistinctStateKeys();
      const refs = await getIncomingEntityRefs(id);
      const order = await getTimeSectionOrder();
      const places = await getEntityMarkerSections(id);
      if (token !== this.#loadToken) return;
      if (cardsToken === this.#cardsToken) this.cards = Array.isArray(free) ? free : [];
      this.setState(marks, keys, order, places);
      this.incoming = Array.isArray(refs) ? (refs as IncomingRef[]) : [];
      const excerpts = await this.resolveExcerpts(Array.isArray(notes) ? notes : []);
      if (token === this.#loadToken && excerptsToken === this.#excerptsToken) this.excerpts = excerpts;
    } catch (error) {
      console.error('[entity] load failed:', error);
      if (token !== this.#loadToken) return;
      this.excerpts = [];
      this.cards = [];
      this.markers = [];
    }
    if (token === this.#loadToken) this.loadingData = false;
  }

  private setState(marks: unknown, keys: unknown, order: unknown, places: unknown): void {
    this.markers = Array.isArray(marks) ? (marks as Checkpoint[]) : [];
    this.stateKeys = Array.isArray(keys) ? (keys as string[]) : [];
    this.sectionOrder = Array.isArray(order) ? (order as OrderEntry[]) : [];
    this.markerSections = Array.isArray(places) ? (places as MarkerSection[]) : [];
  }

  /** After a checkpoint was added, saved or deleted: its lists again. */
  async reloadState(id: number): Promise<void> {
    try {
      const marks = await getEntityMarkers(id);
      const keys = await getDistinctStateKeys();
      const order = await getTimeSectionOrder();
      const places = await getEntityMarkerSections(id);
      if (this.current?.id === id) this.setState(marks, keys, order, places);
    } catch (error) {
      console.error('[entity-state] reload failed:', error);
    }
  }

  private async resolveExcerpts(notes: EntityNote[]): Promise<Excerpt[]> {
    const stored = new Map<number, Promise<number[] | null>>();
    const chapterBytes = (id: number) => {
      let p = stored.get(id);
      if (!p) {
        p = getChapter(id).then(
          (c) => ((c as { content?: number[] } | null)?.content ?? null),
          (error) => {
            console.error('[entity] chapter read failed:', error);
            return null;
          }
        );
        stored.set(id, p);
      }
      return p;
    };
    const editor = this.#link.editor();
    const openChapterId = this.#link.openChapterId();
    const out: Excerpt[] = [];
    for (const note of notes) {
      if (note.chapter_id !== null && note.chapter_id === openChapterId) {
        const range = editor.resolve(note.y_start, note.y_end);
        if (range) {
          out.push({ note, text: editor.textBetween(range.from, range.to), range });
          continue;
        }
      }
      const bytes = note.chapter_id === null ? null : await chapterBytes(note.chapter_id);
      out.push({ note, text: bytes ? extractExcerptText(bytes, note.y_start, note.y_end) : null, range: null });
    }
    return out;
  }

  async reloadExcerpts(id: number): Promise<void> {
    const excerptsToken = ++this.#excerptsToken;
    try {
      const notes = await getEntityNotes(id);
      if (this.current?.id !== id || excerptsToken !== this.#excerptsToken) return;
      const excerpts = await this.resolveExcerpts(Array.isArray(notes) ? notes : []);
      if (this.current?.id === id && excerptsToken === this.#excerptsToken) this.excerpts = excerpts;
    } catch (error) {
      console.error('[entity] load failed:', error);
    }
  }

  private async loadFields(type: string): Promise<void> {
    try {
      this.fields = readFieldDefs(await getProjectSetting(formKey(type))).fields;
    } catch (error) {
      console.error('[entity-info] load failed:', error);
      this.fields = [];
    }
  }

  async saveEntity(over: Partial<OpenEntity['edit']> = {}): Promise<void> {
    const current = this.current;
    if (!current) return;
    const next = { ...this.edit, ...over };
    await updateEntity(current.id, next.name.trim() || current.name, next.type, next.description.trim(), colorToSend(next.color));
  }

  /** Runs a change of the entity; the list is reloaded when it was stored. */
  async saved(action: () => Promise<unknown>, what: string): Promise<void> {
    try {
      await action();
    } catch (error) {
      console.error(`[entities] ${what} failed:`, error);
      return;
    }
    await this.#link.changed();
  }

  saveName(): void {
    const current = this.current;
    if (!current || !this.edit.name.trim() || this.edit.name.trim() === current.name) return;
    void this.saved(() => this.saveEntity(), 'rename');
  }

  saveDescription(): void {
    if (!this.current || this.edit.description.trim() === this.current.description) return;
    void this.saved(() => this.saveEntity(), 'description');
  }

  saveColor(hex: string): void {
    this.edit.color = hex;
    void this.saved(() => this.saveEntity({ color: hex }), 'colour');
  }

  async saveLine(kind: 'subtitle' | 'age'): Promise<void> {
    const current = this.current;
    if (!current) return;
    const id = current.id;
    const value = this.edit[kind];
    if (value === current[kind]) return;
    try {
      if (kind === 'subtitle') await setEntitySubtitle(id, value);
      else await setEntityAge(id, value);
      await this.saveEntity();
    } catch (error) {
      show_toast(`Couldn't save ${kind}: ${error instanceof Error ? error.message : String(error)}`, 'error');
      return;
    }
    await this.#link.changed();
  }

  /** A new type from the menu; asks first when custom field values would be cleared. */
  pickType(type: EntityType): void {
    this.typeMenu = false;
    if (!this.current || type === this.edit.type) return;
    if (Object.keys(readFieldValues(this.current.custom_fields)).length > 0) this.askType = type;
    else void this.changeType(type);
  }

  async changeType(type: EntityType): Promise<void> {
    this.askType = null;
    if (!this.current) return;
    try {
      this.values = {};
      await updateEntityCustomFields(this.current.id, '{}');
      this.edit.type = type;
      await this.saveEntity({ type });
    } catch (error) {
      show_toast(`Couldn't change type: ${error instanceof Error ? error.message : String(error)}`, 'error');
      return;
    }
    void this.loadFields(type);
    await this.#link.changed();
  }

  setValue(fieldId: string, value: string): void {
    if (!this.current) return;
    this.values = { ...this.values, [fieldId]: value };
    updateEntityCustomFields(this.current.id, JSON.stringify(this.values)).catch((e) => console.error('[entity-info] save failed:', e));
  }

  async addAlias(): Promise<void> {
    const a = this.aliasField.trim();
    const current = this.current;
    if (!current || !a) return;
    this.aliasField = '';
    await this.saved(() => addAlias(current.id, a), 'alias');
  }

  async removeExcerpt(id: number): Promise<void> {
    if (!this.current) return;
    try {
      await deleteEntityNote(id);
    } catch (error) {
      console.error('[entity] excerpt delete failed:', error);
      return;
    }
    await this.reloadExcerpts(this.current.id);
  }

  async reloadCards(): Promise<void> {
    if (!this.current) return;
    const id = this.current.id;
    const cardsToken = ++this.#cardsToken;
    try {
      const free = await getEntityFreeNotes(id);
      if (this.current?.id === id && cardsToken === this.#cardsToken) this.cards = Array.isArray(free) ? free : [];
    } catch (error) {
      console.error('[entity] cards load failed:', error);
    }
  }

  async addCard(): Promise<void> {
    const text = this.cardText.trim();
    if (!this.current || !text) return;
    try {
      await addEntityFreeNote(this.current.id, '', text);
    } catch (error) {
      console.error('[entity] card add failed:', error);
      return;
    }
    this.cardText = '';
    await this.reloadCards();
  }

  finalizeCards(event: CustomEvent<DndEvent<FreeNote>>): void {
    this.cards = event.detail.items;
    reorderEntityFreeNotes(this.cards.map((c) => c.id)).catch((e) => console.error('[entity] card order failed:', e));
  }

  /** Deletes the open entity; true when it is gone. */
  async remove(): Promise<boolean> {
    if (!this.current) return false;
    try {
      await deleteEntity(this.current.id);
    } catch (error) {
      console.error('[entities] delete failed:', error);
      return false;
    }
    this.current = null;
    await this.#link.changed();
    return true;
  }
}
