// The cards of the shown board as the writer works on them one at a time:
// the dialog that writes a new or an existing card, and the status menu
// opened below a card's pill. A change is stored at once; one that fails is
// told and the board read again.
import { errorText } from '$lib/error-text';
import { show_toast } from '$lib/toast';
import type { BoardCard } from './board';
import type { BoardCommands } from './commands';

/** The card dialog: writing a new card in a column, or an existing card. */
export type CardDialogState = { mode: 'new'; columnId: number } | { mode: 'edit'; card: BoardCard };

/** A card's status menu, placed below its pill. */
export interface StatusMenuState {
  card: BoardCard;
  top: number;
  left: number;
  minWidth: number;
}

/** What the cards need of the board they are on. */
export interface CardsBoard {
  /** The commands of the board shown now. */
  readonly commands: BoardCommands;
  /** Reads the board again, keeping its scroll offset. */
  load(keepScroll: boolean): Promise<void>;
  /** Tells a failed action and reads the board again. */
  failed(what: string, error: unknown): Promise<void>;
}

export class BoardCards {
  dialog = $state<CardDialogState | null>(null);
  menu = $state<StatusMenuState | null>(null);

  constructor(private readonly board: CardsBoard) {}

  openPill(card: BoardCard, pill: HTMLElement) {
    if (this.menu?.card === card) {
      this.menu = null;
      return;
    }
    const r = pill.getBoundingClientRect();
    this.menu = { card, top: r.bottom + 4, left: r.left, minWidth: Math.max(r.width, 180) };
  }

  async chooseStatus(status: string) {
    if (!this.menu) return;
    const card = this.menu.card;
    this.menu = null;
    card.status = status;
    try {
      await this.board.commands.setStatus(card.id, status);
    } catch (error) {
      console.error('[kanban] save status failed:', error);
      show_toast(`Could not save the status: ${errorText(error)}`, 'error');
      await this.board.load(true);
    }
  }

  /** A click anywhere but on a pill or in the menu closes the menu. */
  readonly outsideClick = (event: MouseEvent) => {
    if (!this.menu) return;
    const target = event.target as HTMLElement | null;
    if (target?.closest('.status-pill, .status-menu')) return;
    this.menu = null;
  };

  /** A scroll anywhere but in the menu closes it: it would no longer sit below its pill. */
  readonly anyScroll = (event: Event) => {
    if (!this.menu) return;
    const target = event.target;
    if (target instanceof HTMLElement && target.closest('.status-menu')) return;
    this.menu = null;
  };

  async create(columnId: number, text: string): Promise<boolean> {
    try {
      await this.board.commands.addCard(columnId, text);
    } catch (error) {
      await this.board.failed('add the card', error);
      return false;
    }
    await this.board.load(true);
    return true;
  }

  async save(card: BoardCard, text: string): Promise<boolean> {
    try {
      await this.board.commands.saveCard(card.id, text);
      card.description = text;
      if (card.text !== undefined) card.text = text;
      return true;
    } catch (error) {
      await this.board.failed('save the card', error);
      return false;
    }
  }

  async remove(card: BoardCard) {
    this.dialog = null;
    try {
      await this.board.commands.deleteCard(card.id);
    } catch (error) {
      await this.board.failed('delete the card', error);
      return;
    }
    await this.board.load(true);
  }
}
