// Draws a text with its hits in marks straight into an element: text nodes
// and <mark> elements only, never parsed as HTML. A list of thousands of
// rows stays light this way (no component or block per piece).
import { markStyle, type Piece } from '$lib/search/search-model';

function pieceNode(piece: Piece): Node {
  if (!piece.mark) return document.createTextNode(piece.text);
  const mark = document.createElement('mark');
  if (piece.color) {
    mark.className = 'entity-name-mark';
    mark.setAttribute('style', markStyle(piece.color));
  } else {
    mark.className = 'search-highlight';
  }
  mark.textContent = piece.text;
  return mark;
}

/** Svelte action: the element's content becomes the pieces. */
export function markedText(node: HTMLElement, pieces: Piece[]) {
  const draw = (list: Piece[]) => node.replaceChildren(...list.map(pieceNode));
  draw(pieces);
  return { update: draw };
}
