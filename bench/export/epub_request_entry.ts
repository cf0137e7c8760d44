// What the browser benchmark of the EPUB request and the Word export (epub_request.mjs) loads as one script.
export { buildEpubRequest } from '../../frontend/src/lib/export/epub-request';
export { clearChapterHtmlCache } from '../../frontend/src/lib/export/epub-html';
export { buildDocx, chapterExportHtml } from '../../frontend/src/lib/export/quick-export';
