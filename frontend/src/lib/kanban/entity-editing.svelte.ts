// The entity editor of an Entities column: the entity's name, type, colour
// and description are stored when the editor is left with a name, its
// aliases as soon as one is added or removed. The column shows the stored
// entity once it is saved.
import { addAlias, removeAlias, updateEntity } from '$lib/api';
import { errorText } from '$lib/error-text';
import { show_toast } from '$lib/toast';
import type { BoardColumn, EntityEdit } from './board';

/** What the editor needs of the board it edits a column of. */
export interface EntitiesBoard {
  readonly columns: BoardColumn[];
  /** Tells a failed action and reads the board again. */
  failed(what: string, error: unknown): Promise<void>;
}

export class EntityEditing {
  /** The column whose entity is open in the editor. */
  column = $state<BoardColumn | null>(null);
  // The aliases as the editor left them, for the column once it is saved.
  private readonly editedAliases = new Map<number, string[]>();

  constructor(private readonly board: EntitiesBoard) {}

  async save(column: BoardColumn, edit: EntityEdit): Promise<boolean> {
    try {
      await updateEntity(column.id, edit.name, edit.entityType, edit.description, edit.color);
    } catch (error) {
      await this.board.failed('save the entity', error);
      return false;
    }
    const shown = this.board.columns.find((c) => c.id === column.id);
    if (shown) {
      shown.title = edit.name;
      shown.entityType = edit.entityType;
      shown.color = edit.color;
      shown.description = edit.description;
      shown.aliases = this.editedAliases.get(column.id) ?? shown.aliases;
    }
    return true;
  }

  async changeAlias(column: BoardColumn, alias: string, add: boolean): Promise<boolean> {
    try {
      if (add) await addAlias(column.id, alias);
      else await removeAlias(column.id, alias);
    } catch (error) {
      console.error('[kanban] alias change failed:', error);
      show_toast(`Could not ${add ? 'add' : 'remove'} the alias: ${errorText(error)}`, 'error');
      return false;
    }
    const list = this.editedAliases.get(column.id) ?? [...(column.aliases ?? [])];
    this.editedAliases.set(column.id, add ? [...list, alias] : list.filter((a) => a !== alias));
    return true;
  }

  /** The editor is left: its alias changes are forgotten. */
  close(column: BoardColumn) {
    this.column = null;
    this.editedAliases.delete(column.id);
  }
}
