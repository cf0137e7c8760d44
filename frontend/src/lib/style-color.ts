// The one gate every stored colour passes before it reaches a style: only "#"
// and six hexadecimal digits are ever written into CSS, so a hand-edited or
// imported value can neither load anything nor break the style around it.
const STYLE_COLOR = /^#[0-9a-fA-F]{6}$/;

/** True for a colour that may go into a style: "#" and six hexadecimal digits. */
export function isStyleColor(value: unknown): value is string {
  return typeof value === 'string' && STYLE_COLOR.test(value);
}
