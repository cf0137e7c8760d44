// The colour field's rules, apart from its drawing: how a colour text is
// normalised, and the pause after which a run of picker moves counts as one
// change.

/** After this pause in the picker's reports the field tells its owner the change. */
export const COLOR_CHANGE_DELAY_MS = 200;

/** What the swatch shows for a value that is no colour. */
export const FALLBACK_COLOR = '#000000';

const HEX6 = /^[0-9a-fA-F]{6}$/;
const HEX8 = /^[0-9a-fA-F]{8}$/;

/**
 * A colour text as the front end stores colours: "#" and six lower-case hex
 * digits. Spaces around it and one leading "#" are dropped; eight digits lose
 * their last two (the alpha). Anything else is refused with null.
 */
export function normalizeHexColor(text: unknown): string | null {
  if (typeof text !== 'string') return null;
  let digits = text.trim();
  if (digits.startsWith('#')) digits = digits.slice(1);
  if (HEX8.test(digits)) digits = digits.slice(0, 6);
  return HEX6.test(digits) ? `#${digits.toLowerCase()}` : null;
}

/** The colour the swatch shows: the normalised value, or black. */
export function swatchColor(value: unknown): string {
  return normalizeHexColor(value) ?? FALLBACK_COLOR;
}

/**
 * One report of the picker: the colour to take, or null when the report is
 * refused or says what the field already shows (it then changes nothing).
 * The picker reports the colour it was given when it starts; for a value
 * that is no colour ("red" in a hand-edited file) that is the black of the
 * swatch, which must not replace the value merely because the field was drawn.
 */
export function acceptPickedColor(reported: unknown, current: unknown): string | null {
  const next = normalizeHexColor(reported);
  if (next === null || next === swatchColor(current)) return null;
  return next;
}

/**
 * Calls `fire` once, `delay` ms after the last `poke`; each poke restarts the
 * wait. `flush` fires a pending call at once (a field that goes away keeps
 * its last change), `cancel` drops it.
 */
export function debounced<T>(fire: (value: T) => void, delay = COLOR_CHANGE_DELAY_MS) {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let pending: { value: T } | null = null;
  return {
    poke(value: T) {
      pending = { value };
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = null;
        const p = pending;
        pending = null;
        if (p) fire(p.value);
      }, delay);
    },
    flush() {
      if (timer !== null) clearTimeout(timer);
      timer = null;
      const p = pending;
      pending = null;
      if (p) fire(p.value);
    },
    cancel() {
      if (timer !== null) clearTimeout(timer);
      timer = null;
      pending = null;
    }
  };
}
