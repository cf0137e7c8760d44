// @vitest-environment jsdom
// Stored descriptions are cleaned before they are shown or edited; what the
// description editor itself writes comes through unchanged.
// (jsdom: the sanitiser relies on a standard HTML parser, which the lighter
// simulated document does not provide.)
import { describe, expect, it } from 'vitest';
import { safeDescriptionHtml } from './description';

describe('safeDescriptionHtml', () => {
  it.each([
    ['<p><img src=x onerror=alert(1)></p>', '<p></p>'],
    ['<p onclick="go()">hi</p>', '<p>hi</p>'],
    ['<p>a<script>alert(1)</script>b</p>', '<p>ab</p>'],
    ['<div><a href="javascript:alert(1)">link</a></div>', '<div>link</div>'],
    ['<span style="color:red">x</span><iframe src="x"></iframe>', '<span>x</span>'],
    ['<p><svg><g onload="alert(1)"></g></svg>text</p>', '<p>text</p>'],
    // Plain text is escaped by the paragraph rule and stays text.
    ['a <img src=x onerror=alert(1)> b', '<p>a &lt;img src=x onerror=alert(1)&gt; b</p>']
  ])('cleans %j', (stored, safe) => {
    expect(safeDescriptionHtml(stored)).toBe(safe);
  });

  it.each([
    '',
    '<p>Plain <strong>bold</strong> <em>it</em> <s>gone</s></p>',
    '<ul><li><p>one</p></li><li><p>two</p></li></ul><ol><li><p>x</p></li></ol>',
    '<p>line<br>break</p><p><u>u</u> <b>b</b> <i>i</i> <del>d</del></p>',
    '<h2>Heading</h2><div><span>s</span></div>',
    '<p>A &lt; B &amp; C</p>'
  ])('keeps editor HTML %j unchanged', (html) => {
    expect(safeDescriptionHtml(html)).toBe(html);
  });
});
