// The probe that `quirewell --self-test` puts into every window. It drives the
// bridge from inside real pages, as the front end does, and reports each
// check to the program, which prints it. The main window leads: it opens the
// other windows, and each of them runs its own part.
(() => {
  const config = window.__QWL_SELFTEST__ || {};

  // ---- a sandboxed frame: a page of no origin trying the bridge ------------------
  if (window !== window.top) {
    if (location.hash !== '#qwl-foreign-probe') return;
    const attempt = async (command, args) => {
      try {
        const r = await fetch('/__ipc/' + encodeURIComponent(command), {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify(args)
        });
        return { status: r.status, body: await r.text() };
      } catch (e) {
        return { status: 0, body: 'blocked: ' + e };
      }
    };
    (async () => {
      const module = await attempt('plugin:fs|write_text_file', {
        path: 'settings.json',
        baseDir: 'AppData',
        contents: '{"foreign": true}'
      });
      const app = await attempt('ensure_app_data_dir', {});
      parent.postMessage({ qwlForeignProbe: { module, app } }, '*');
    })();
    return;
  }

  const host = window.__QWL_HOST__ || {};
  const label = host.label;
  const post = (m) => window.webkit.messageHandlers.qwlSelfTest.postMessage(JSON.stringify(m));
  const check = (name, ok, detail) => post({ type: 'check', name, ok: !!ok, detail: detail === undefined ? null : detail });
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

  // Asks the program to do what a page cannot; it answers through __qwlSelfTestReply.
  const pending = new Map();
  let nextId = 1;
  window.__qwlSelfTestReply = (id, result) => {
    const resolve = pending.get(id);
    pending.delete(id);
    if (resolve) resolve(result);
  };
  const hostAction = (action, args = {}) =>
    new Promise((resolve) => {
      const id = nextId++;
      pending.set(id, resolve);
      post({ type: 'host', id, action, args });
    });

  const invoke = async (command, args = {}) => {
    const r = await fetch('/__ipc/' + encodeURIComponent(command), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(args)
    });
    const text = await r.text();
    let value;
    try {
      value = JSON.parse(text);
    } catch {
      value = text;
    }
    return { ok: r.ok, status: r.status, value };
  };
  const refused = async (name, command, args, text) => {
    const r = await invoke(command, args);
    check(name, !r.ok && r.value === text, r);
    return r;
  };
  const until = async (test, ms) => {
    const end = Date.now() + ms;
    for (;;) {
      const v = await test();
      if (v || Date.now() > end) return v;
      await sleep(100);
    }
  };
  const settingsArgs = { path: 'settings.json', options: { baseDir: 'AppData' } };
  const PHASE_KEY = 'qwlSelfTestPhase';
  const EDITOR_TEXT = 'It was a quiet morning in the valley.';

  async function secondaryPacing() {
    // Opened over the manuscript of the editor phase: the chart as the
    // writer sees it, then the window closes.
    if (new URLSearchParams(location.search).has('qwl_shot')) {
      const drawn = await until(() => document.querySelector('canvas'), 20000);
      check('pacing window draws the manuscript', !!drawn, document.body.innerText.slice(0, 200));
      await sleep(500);
      const shot = await hostAction('screenshot', { name: 'pacing' });
      check('pacing screenshot saved', shot && shot.saved, shot);
      post({ type: 'finished' });
      await invoke('plugin:window|close', {});
      return;
    }
    const sent = await invoke('plugin:event|emit_to', {
      target: 'main',
      event: 'navigate-to-position',
      payload: { chapterId: 7, searchText: 'self-test', charPosition: 42 }
    });
    check('pacing window sends navigate-to-position to main', sent.ok, sent);
    const title = await invoke('plugin:window|title', {});
    check('pacing window has its title', title.ok && title.value === 'Pacing Analysis', title);
    const min = await invoke('plugin:window|minimize', {});
    check('pacing window minimises itself', min.ok, min);
    post({ type: 'finished' });
    // The main window sees it go.
    await invoke('plugin:window|close', {});
  }

  async function secondaryUnadmitted() {
    await refused(
      'window Analyse-1 may not listen for events',
      'plugin:event|listen',
      { event: 'projects-changed' },
      'Command plugin:event|listen not allowed by ACL'
    );
    await refused(
      'window Analyse-1 may not read the settings file',
      'plugin:fs|read_text_file',
      settingsArgs,
      'Command plugin:fs|read_text_file not allowed by ACL'
    );
    // The page cannot name another window: the host knows who is calling.
    const claimed = await fetch('/__ipc/' + encodeURIComponent('plugin:event|listen'), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Qwl-Window': 'main' },
      body: JSON.stringify({ event: 'projects-changed' })
    });
    check('window Analyse-1 claiming to be main is still refused', claimed.status === 400 &&
      JSON.parse(await claimed.text()) === 'Command plugin:event|listen not allowed by ACL', claimed.status);
    const app = await invoke('ensure_app_data_dir', {});
    check('window Analyse-1 gets application commands answered', app.ok && app.value === config.dataDir, app);
    post({ type: 'finished' });
  }

  async function mainWindow() {
    // The home page of the real front end, rendered.
    const rendered = await until(() => document.querySelector('.home-shell, .setup-card'), 20000);
    check('home page loaded', rendered && location.pathname === '/' && document.title === 'Quirewell', {
      path: location.pathname,
      title: document.title
    });
    check('window label is main', label === 'main', label);
    const title = await invoke('plugin:window|title', {});
    check('window title is Quirewell', title.ok && title.value === 'Quirewell', title);
    await refused('set_title is refused', 'plugin:window|set_title', { value: 'x' }, 'Command plugin:window|set_title not allowed by ACL');
    const version = await invoke('plugin:app|version', {});
    check('app version', version.ok && version.value === '0.1.23', version);

    // The page's own security policy.
    const page = await fetch('/');
    const policy = page.headers.get('Content-Security-Policy') || '';
    check('pages carry a content security policy', policy.includes("script-src 'self'") && !policy.includes('unsafe-eval'), policy);
    const probe = document.createElement('script');
    probe.textContent = 'window.__qwlInlineRan = true;';
    document.head.appendChild(probe);
    await sleep(50);
    check('an injected inline script does not run', window.__qwlInlineRan !== true, null);

    // The settings file, relative to the application data folder.
    const settings = await invoke('plugin:fs|read_text_file', settingsArgs);
    let parsed = null;
    try {
      parsed = JSON.parse(settings.value);
    } catch {}
    check('settings file readable', settings.ok && parsed && parsed.selfTest === 'settings-probe', settings);
    const written = await invoke('plugin:fs|write_text_file', { ...settingsArgs, data: settings.value });
    check('settings file writable', written.ok, written);

    // Bad input, before any dialog has widened the scope.
    const climbing = config.home + '/../../etc/passwd';
    await refused('home/../../etc/passwd is forbidden', 'plugin:fs|read_text_file', { path: climbing }, 'forbidden path: ' + climbing);
    const link = config.home + '/escape/secret.txt';
    await refused('a link out of home is forbidden', 'plugin:fs|read_text_file', { path: link }, 'forbidden path: ' + link);
    const notes = config.home + '/notes.txt';
    await refused('writing outside a save choice is forbidden', 'plugin:fs|write_text_file', { path: notes, contents: 'x' }, 'forbidden path: ' + notes);
    const there = await invoke('plugin:fs|exists', { path: notes });
    check('a refused write leaves no file', there.ok && there.value === false, there);
    await refused('fs remove is refused', 'plugin:fs|remove', { path: notes }, 'Command plugin:fs|remove not allowed by ACL');

    // A folder outside the scope, refused until the user picks it.
    await refused('/etc is forbidden', 'plugin:fs|read_dir', { path: '/etc' }, 'forbidden path: /etc');
    await hostAction('answers', { answers: ['/etc'] });
    const picked = await invoke('plugin:dialog|open', { options: { directory: true, title: 'Choose a folder' } });
    check('folder dialog answers the scripted folder', picked.ok && picked.value === '/etc', picked);
    const listing = await invoke('plugin:fs|read_dir', { path: '/etc' });
    check('/etc readable after it was picked', listing.ok && listing.value.some((e) => e.name === 'passwd'), listing.ok);
    await refused('a picked folder is still not writable', 'plugin:fs|write_text_file', { path: '/etc/qwl-probe', contents: 'x' }, 'forbidden path: /etc/qwl-probe');

    // A save target chosen in the dialog may be written.
    const target = config.home + '/export.bin';
    await hostAction('answers', { answers: [target] });
    const saved = await invoke('plugin:dialog|save', { options: { title: 'Export' } });
    const bytes = [0, 1, 2, 250, 255];
    const wrote = await invoke('plugin:fs|write_file', { path: target, data: bytes });
    check('the save target is writable', saved.value === target && wrote.ok, wrote);

    // The opener takes web, mail and telephone addresses only.
    await refused('opener refuses file:///etc/passwd', 'plugin:opener|open_url', { url: 'file:///etc/passwd' }, 'Not allowed to open url file:///etc/passwd');
    const web = await invoke('plugin:opener|open_url', { url: 'https://example.org/' });
    check('opener takes https addresses', web.ok, web);

    // A page of no origin (a sandboxed frame) and a page of another origin
    // in a web view of no window: neither reaches the bridge.
    const before = (await invoke('plugin:fs|read_text_file', settingsArgs)).value;
    const frameResult = new Promise((resolve) => {
      addEventListener('message', (e) => {
        if (e.data && e.data.qwlForeignProbe) resolve(e.data.qwlForeignProbe);
      });
      setTimeout(() => resolve(null), 15000);
    });
    const frame = document.createElement('iframe');
    frame.setAttribute('sandbox', 'allow-scripts');
    frame.style.display = 'none';
    frame.src = '/index.html#qwl-foreign-probe';
    document.body.appendChild(frame);
    const foreign = await frameResult;
    frame.remove();
    check(
      'calls from a frame of no origin are refused',
      foreign && foreign.module.status !== 200 && foreign.app.status !== 200,
      foreign
    );
    const other = await hostAction('foreign-view');
    check('calls from another origin are refused', other && other.module && !other.module.startsWith('status 200') && !other.app.startsWith('status 200'), other);
    const after = (await invoke('plugin:fs|read_text_file', settingsArgs)).value;
    check('refused foreign calls changed nothing', before === after, after);

    // Leaving the application's pages.
    const here = location.href;
    location.assign('https://example.org/');
    await sleep(800);
    check('navigation to a web address is refused', location.href === here, location.href);
    const dropped = await hostAction('drop-file');
    check('a dropped file does not navigate the window', dropped && dropped.navigated === false, dropped);

    // A pacing window sends navigate-to-position to this window.
    let resolveEvent;
    const event = new Promise((r) => (resolveEvent = r));
    const previous = window.__QWL_DELIVER_EVENT__;
    window.__QWL_DELIVER_EVENT__ = (name, payload) => {
      if (name === 'navigate-to-position') resolveEvent(payload);
      if (typeof previous === 'function') previous(name, payload);
    };
    const listening = await invoke('plugin:event|listen', { event: 'navigate-to-position', handler: 9001 });
    check('main window listens', listening.ok && listening.value === 9001, listening);
    const pacing = 'pacing-' + Date.now();
    const made = await invoke('plugin:webview|create_webview_window', {
      options: { label: pacing, url: '/pacing', title: 'Pacing Analysis', width: 1200, height: 800, resizable: true }
    });
    check('pacing window created', made.ok, made);
    const payload = await Promise.race([event, sleep(20000).then(() => null)]);
    check(
      'main window receives the event',
      payload && payload.chapterId === 7 && payload.searchText === 'self-test' && payload.charPosition === 42,
      payload
    );
    await hostAction('wait-finished', { label: pacing });
    const gone = await until(async () => {
      const all = await invoke('plugin:window|get_all_windows', {});
      return all.ok && !all.value.includes(pacing);
    }, 10000);
    check('pacing window is gone', gone, null);
    await invoke('plugin:event|unlisten', { event: 'navigate-to-position', eventId: 9001 });

    // A window whose label no pattern admits.
    const unadmitted = await invoke('plugin:window|create', {
      label: 'Analyse-1',
      url: '/analyse?filepath=x&target=user',
      title: 'Analyse — x',
      width: 1100,
      height: 800
    });
    check('window Analyse-1 created', unadmitted.ok, unadmitted);
    await hostAction('wait-finished', { label: 'Analyse-1' });
    const closed = await invoke('plugin:window|close', { label: 'Analyse-1' });
    check('main window closes Analyse-1', closed.ok, closed);

    const shot = await hostAction('screenshot');
    check('screenshot saved', shot && shot.saved, shot);

    // Then a manuscript in the chapter editor, on a page load of its own: the
    // probe carries on from there through the session storage of this tab.
    // A file of its own for each run: the restarted program runs this again.
    const project = 'self-test-' + Date.now() + '.qwl';
    const opened = await invoke('open_project', { filepath: config.home + '/Projects/' + project });
    check('a new project opens', opened.ok, opened);
    const added = await invoke('add_chapter', { title: 'The Valley' });
    check('a chapter is added', added.ok && Number.isInteger(added.value), added);
    sessionStorage.setItem(PHASE_KEY, JSON.stringify({ phase: 'editor', project, chapterId: added.value }));
    location.assign('/project/' + encodeURIComponent(project));
  }

  // The chapter editor in the desktop window: the chapter list, the prose
  // area taking text, the autosave storing it, and a screenshot of it all.
  async function editorWindow(state) {
    sessionStorage.removeItem(PHASE_KEY);
    const row = await until(() => {
      const rows = [...document.querySelectorAll('.chapter-list .row')];
      return rows.find((r) => (r.querySelector('.title') || r).textContent.trim() === 'The Valley') || null;
    }, 20000);
    check('editor page shows the chapter list', row && location.pathname === '/project/' + state.project, location.pathname);
    if (row && !row.classList.contains('active')) row.click();
    const prose = await until(() => {
      const active = document.querySelector('.chapter-list .row.active .title');
      const el = document.querySelector('.chapter-prose[contenteditable="true"]');
      return active && active.textContent.trim() === 'The Valley' && el ? el : null;
    }, 20000);
    check('the chapter opens in the editor', prose, null);
    if (prose) {
      prose.focus();
      document.execCommand('insertText', false, EDITOR_TEXT);
    }
    const counted = await until(() => {
      const words = document.querySelector('.status-bar .words');
      return words && words.textContent.trim() === '8 words';
    }, 10000);
    check('the status bar counts the words typed', counted, (document.querySelector('.status-bar .words') || {}).textContent);
    // Past the autosave, the stored chapter is what was typed; the program's
    // own reader checks its bytes once the run is over.
    await sleep(1500);
    const chapter = await invoke('get_chapter', { id: state.chapterId });
    check('the chapter is stored', chapter.ok && Array.isArray(chapter.value.content) && chapter.value.content.length > 0, chapter.ok);
    const target = config.home + '/chapter.ydoc';
    await hostAction('answers', { answers: [target] });
    const chosen = await invoke('plugin:dialog|save', { options: { title: 'Export' } });
    const kept = chosen.value === target && (await invoke('plugin:fs|write_file', { path: target, data: chapter.value.content }));
    check('the stored chapter is written out for the reader', kept && kept.ok, kept);
    const shot = await hostAction('screenshot', { name: 'editor' });
    check('editor screenshot saved', shot && shot.saved, shot);
    if (prose) await spellingAndPalettes(prose);
    const pacing = 'pacing-' + Date.now();
    const made = await invoke('plugin:webview|create_webview_window', {
      options: { label: pacing, url: '/pacing?qwl_shot=1', title: 'Pacing Analysis', width: 1200, height: 800, resizable: true }
    });
    check('pacing window opens over the manuscript', made.ok, made);
    if (made.ok) await hostAction('wait-finished', { label: pacing });
    // The format page of the same project, on a page load of its own.
    sessionStorage.setItem(PHASE_KEY, JSON.stringify({ phase: 'format', project: state.project }));
    location.assign('/project/' + encodeURIComponent(state.project) + '/format');
  }

  // The format page typesets the manuscript and shows its pages through the
  // program's own scheme.
  async function formatWindow(state) {
    sessionStorage.removeItem(PHASE_KEY);
    const img = await until(() => {
      const el = document.querySelector('[id^="preview-page-"] img');
      return el && el.complete && el.naturalWidth > 0 ? el : null;
    }, 60000);
    check('the format page shows a typeset page', !!img, document.body.innerText.slice(0, 300));
    // The chapter's own page, the last, loads as it comes into view.
    const frames = document.querySelectorAll('[id^="preview-page-"]');
    const last = frames[frames.length - 1];
    if (last) last.scrollIntoView({ block: 'center' });
    const chapterPage = await until(() => {
      const el = last && last.querySelector('img');
      return el && el.complete && el.naturalWidth > 0 ? el : null;
    }, 30000);
    check('the chapter page loads when scrolled to', !!chapterPage, frames.length);
    await sleep(500);
    const shot = await hostAction('screenshot', { name: 'format' });
    check('format screenshot saved', shot && shot.saved, shot);
    // The same book as an ebook, in the reader's frame, on a page load of its own.
    const book = await invoke('get_active_book');
    const profiles = await invoke('get_format_profiles');
    const ebook = profiles.ok && Array.isArray(profiles.value) ? profiles.value.find((p) => p.target_type === 'ebook') : null;
    check('an ebook profile exists', !!(book.ok && ebook), profiles);
    if (book.ok && ebook) {
      await invoke('set_project_setting', { key: 'format_active_profile:' + book.value.id, value: String(ebook.id) });
      sessionStorage.setItem(PHASE_KEY, JSON.stringify({ phase: 'format-ebook', project: state.project }));
      location.reload();
      return;
    }
    finishPhases();
  }

  // The ebook preview in this engine: the book is laid out in a frame that
  // may not run scripts, and its pages are counted.
  async function formatEbookWindow(state) {
    sessionStorage.removeItem(PHASE_KEY);
    const reader = () => {
      const f = document.querySelector('.ebook-viewer iframe');
      return f && f.contentDocument && f.contentDocument.body ? f : null;
    };
    const frame = await until(reader, 60000);
    check('the ebook preview shows the book in a frame', !!frame, document.body.innerText.slice(0, 300));
    const sandbox = frame ? frame.getAttribute('sandbox') || '' : '';
    check('the reader frame may not run scripts', !!frame && frame.hasAttribute('sandbox') && !sandbox.includes('allow-scripts'), sandbox);
    const counted = await until(() => {
      const el = document.querySelector('.ebook-footer .indicator');
      const m = el ? /^(\d+) \/ (\d+)$/.exec(el.textContent.trim()) : null;
      return m && Number(m[2]) > 1 ? m[0] : null;
    }, 60000);
    check('the ebook preview counts its pages', !!counted, document.querySelector('.ebook-footer')?.innerText);
    // Pages are counted in runs of characters, so a turn can stay within
    // the first count; the reader leaving its start shows the turn.
    const titleOf = () => (reader() ? reader().contentDocument.title : null);
    const before = titleOf();
    const next = document.querySelector('.ebook-viewer .zone.next');
    if (next) next.click();
    const turned = await until(() => {
      const prev = document.querySelector('.ebook-viewer .zone.prev');
      return prev && !prev.disabled && titleOf() !== before;
    }, 10000);
    check('the ebook preview turns to the next page', !!turned, { before, after: titleOf() });
    // On past the empty matter pages to text the engine lays out in the frame.
    const textOf = () => (reader() ? reader().contentDocument.body.textContent.trim() : '');
    for (let turns = 0; turns < 6 && !textOf(); turns++) {
      const was = titleOf();
      if (next) next.click();
      await until(() => titleOf() !== was, 5000);
    }
    check('the ebook preview shows the book\'s text', textOf().includes('The Valley'), { title: titleOf(), text: textOf().slice(0, 200) });
    await sleep(300);
    const shot = await hostAction('screenshot', { name: 'format-ebook' });
    check('ebook preview screenshot saved', shot && shot.saved, shot);
    // The Stats page of the same project, on a page load of its own.
    sessionStorage.setItem(PHASE_KEY, JSON.stringify({ phase: 'stats', project: state.project }));
    location.assign('/project/' + encodeURIComponent(state.project) + '/stats');
  }

  // The Stats page in this engine: the words typed in the editor phase are
  // today's, as the back end logged them, and the calendar paints their day.
  async function statsWindow() {
    sessionStorage.removeItem(PHASE_KEY);
    const value = await until(() => {
      const el = document.querySelector('.card.highlight .value');
      return el && el.textContent.trim() !== '' ? el : null;
    }, 20000);
    check('the Stats page shows today\'s words', !!value, document.body.innerText.slice(0, 300));
    const days = await invoke('get_all_daily_stats', {});
    const now = new Date();
    const pad = (n) => String(n).padStart(2, '0');
    const todayText = now.getFullYear() + '-' + pad(now.getMonth() + 1) + '-' + pad(now.getDate());
    const today = days.ok && Array.isArray(days.value) ? days.value.find((d) => d.date === todayText) : null;
    check('the editor phase\'s words are logged for today', !!today && today.net_words > 0, days);
    const label = document.querySelector('.card.highlight .label');
    check('the first card shows the logged words', !!today && !!value && !!label && label.textContent.trim() === 'Words Today' &&
      value.textContent.replace(/[^0-9-]/g, '') === String(today.net_words), { card: value && value.textContent, today });
    // Today's cell in the year's calendar, painted in a shade of the heat scale.
    await sleep(300);
    const canvas = document.querySelector('canvas.calendar');
    let colour = null;
    if (canvas) {
      const jan1 = new Date(now.getFullYear(), 0, 1, 12);
      const noon = new Date(now.getFullYear(), now.getMonth(), now.getDate(), 12);
      const week = Math.floor((Math.round((noon - jan1) / 86400000) + jan1.getDay()) / 7);
      const ratio = canvas.width / canvas.getBoundingClientRect().width;
      const px = canvas.getContext('2d').getImageData(Math.round((40 + week * 21 + 9) * ratio), Math.round((25 + noon.getDay() * 21 + 9) * ratio), 1, 1).data;
      colour = px[0] + ',' + px[1] + ',' + px[2];
    }
    check('the calendar paints today\'s cell as the best day', colour === '45,106,94', colour);
    const shot = await hostAction('screenshot', { name: 'stats' });
    check('stats screenshot saved', shot && shot.saved, shot);
    finishPhases();
  }

  async function finishPhases() {
    post({ type: 'done' });
    if (config.restart && (await hostAction('may-restart'))) {
      const r = await invoke('plugin:process|restart', {});
      // Only a failed restart answers.
      check('the program restarts', false, r);
      post({ type: 'restart-failed' });
    }
  }

  // A misspelt word typed after the first sentence: its mark, its menu and
  // the suggestions behind it, then "Word Palettes..." and a selection in the
  // modal, copied to the desktop's clipboard where other programs paste from.
  const SPELLING_TEXT = ' The cat sat on teh mat.';
  const marks = () => [...document.querySelectorAll('.chapter-prose .spell-error')];
  const menuLabels = () => [...document.querySelectorAll('.context-menu [role="menuitem"]')].map((b) => b.textContent.trim());
  const menuItem = (text) => [...document.querySelectorAll('.context-menu [role="menuitem"]')].find((b) => b.textContent.trim() === text) || null;
  const rightClick = (el) => {
    // Near the word's lower right corner, so the menu opens beside and below
    // it and the screenshot shows the word and its mark whole.
    const r = el.getBoundingClientRect();
    el.dispatchEvent(
      new MouseEvent('contextmenu', { bubbles: true, cancelable: true, view: window, button: 2, clientX: r.right - 2, clientY: r.bottom - 2 })
    );
  };
  const openMenuOn = async (word) => {
    const mark = marks().find((m) => m.textContent === word);
    if (!mark) return false;
    rightClick(mark);
    return until(() => menuItem('Word Palettes...') !== null, 10000);
  };

  async function spellingAndPalettes(prose) {
    // The caret at the end of the first sentence, as the writer left it.
    const last = [...prose.querySelectorAll('p')].pop();
    const tail = last && last.lastChild;
    if (tail && tail.nodeType === Node.TEXT_NODE) getSelection().collapse(tail, tail.length);
    prose.focus();
    document.execCommand('insertText', false, SPELLING_TEXT);
    // A pass runs after an idle pause and two replies from the back end.
    const marked = await until(() => marks().some((m) => m.textContent === 'teh'), 15000);
    check('the misspelt word typed is marked, and only it', marked && marks().map((m) => m.textContent).join('|') === 'teh',
      marks().map((m) => m.textContent));
    if (!marked) return;

    const opened = await openMenuOn('teh');
    const labels = menuLabels();
    check(
      'the marked word opens its menu',
      opened && labels[0] === 'Spelling & Synonyms...' && labels.includes('Add to dictionary') && labels.includes('Ignore "teh" for spell check'),
      labels
    );
    // Shown once its size is known and it is placed inside the window.
    await sleep(300);
    const menuShot = await hostAction('screenshot', { name: 'spelling' });
    check('spelling screenshot saved', menuShot && menuShot.saved, menuShot);
    const spelling = menuItem('Spelling & Synonyms...');
    if (spelling) spelling.click();
    const suggestions = await until(() => {
      const list = [...document.querySelectorAll('[role="dialog"] .suggestion')].map((b) => b.textContent.trim());
      return list.length > 0 ? list : null;
    }, 10000);
    const heading = (document.querySelector('[role="dialog"] .spelling') || {}).textContent || '';
    check('the menu offers suggestions for the word', heading.includes('Did you mean:') && suggestions && suggestions[0] === 'the', {
      heading,
      suggestions
    });
    const closeButton = [...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent.trim() === 'Close');
    if (closeButton) closeButton.click();
    await until(() => document.querySelector('[role="dialog"]') === null, 5000);

    // The palette modal from the same menu.
    const again = await openMenuOn('teh');
    const palettes = again && menuItem('Word Palettes...');
    if (palettes) palettes.click();
    const card = await until(() => document.querySelector('.palette-card .group-button') && document.querySelector('.palette-card'), 10000);
    check('"Word Palettes..." opens the palette modal', card, null);
    if (!card) return;
    card.querySelector('.group-button').click();
    await until(() => card.querySelector('.open-group'), 5000);
    // Words may all lie in sections, which open on a click.
    if (!card.querySelector('.pill')) {
      const toggle = card.querySelector('.section-toggle');
      if (toggle) toggle.click();
    }
    const pill = await until(() => card.querySelector('.pill'), 5000);
    check('the palette modal shows words', pill, null);
    if (!pill) return;
    await sleep(400);  // past the section's opening slide

    // Something else on the clipboard first, so only the copy can replace it.
    const before = await hostAction('clipboard-text', { set: 'before the copy' });
    check('the desktop clipboard can be read', before && before.text === 'before the copy', before);
    // The writer drags across the word: real pointer events from the window
    // system, a gesture the page may copy on.
    const word = pill.textContent.trim();
    const range = document.createRange();
    range.selectNodeContents(pill);
    const box = range.getBoundingClientRect();
    const y = box.top + box.height / 2;
    await hostAction('pointer', {
      steps: [
        { kind: 'move', x: box.left + 1, y },
        { kind: 'press', x: box.left + 1, y },
        { kind: 'move', x: (box.left + box.right) / 2, y },
        { kind: 'move', x: box.right - 1, y },
        { kind: 'release', x: box.right - 1, y }
      ]
    });
    const hinted = await until(() => {
      const hint = card.querySelector('.hint');
      return hint && hint.textContent.startsWith('Copied') ? hint.textContent : null;
    }, 5000);
    check('the modal says the selection was copied', hinted === 'Copied "' + word + '" to clipboard', {
      hint: (card.querySelector('.hint') || {}).textContent,
      selection: String(getSelection())
    });
    const copied = await until(async () => {
      const r = await hostAction('clipboard-text');
      return r && r.text !== 'before the copy' ? r : null;
    }, 5000);
    check('the modal\'s copy reaches the desktop clipboard', copied && copied.text === word, { word, copied });
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
    const closed = await until(() => document.querySelector('.palette-card') === null, 5000);
    check('Escape closes the palette modal', closed, null);
  }

  // ---- closing checks: what was typed just before the window closes is stored ----------
  const CLOSING_TEXT = 'The last words before closing.';

  async function closingStart() {
    const project = 'closing-' + config.scenario + '.qwl';
    const opened = await invoke('open_project', { filepath: config.home + '/Projects/' + project });
    check('closing: a new project opens', opened.ok, opened);
    const added = await invoke('add_chapter', { title: 'The Valley' });
    check('closing: a chapter is added', added.ok && Number.isInteger(added.value), added);
    sessionStorage.setItem(PHASE_KEY, JSON.stringify({ phase: 'closing', project, chapterId: added.value }));
    location.assign('/project/' + encodeURIComponent(project));
  }

  async function closingEditor(state) {
    sessionStorage.removeItem(PHASE_KEY);
    const prose = await until(() => {
      const active = document.querySelector('.chapter-list .row.active .title');
      const el = document.querySelector('.chapter-prose[contenteditable="true"]');
      return active && active.textContent.trim() === 'The Valley' && el ? el : null;
    }, 20000);
    check('closing: the chapter opens in the editor', prose, null);
    if (!prose) return post({ type: 'closing' });
    prose.focus();
    if (config.scenario === 'close-failing') {
      // Stored first; then the file refuses every write.
      document.execCommand('insertText', false, 'Before.');
      await sleep(1500);
      const stored = await invoke('get_chapter', { id: state.chapterId });
      check('closing: the first words are stored', stored.ok && stored.value.content.length > 0, stored.ok);
      const lock = await hostAction('lock-file', { path: config.home + '/Projects/' + state.project });
      check('closing: the project file is made unwritable', lock && lock.locked, lock);
      document.execCommand('insertText', false, ' During.');
    } else {
      document.execCommand('insertText', false, CLOSING_TEXT);
    }
    // Well inside the autosave's 500 ms: only the flush on closing can store it.
    post({ type: 'closing' });
    if (config.scenario === 'sigterm') await hostAction('signal', { name: 'TERM' });
    else await hostAction('close-window');
  }

  let phase = null;
  try {
    phase = JSON.parse(sessionStorage.getItem(PHASE_KEY) || 'null');
  } catch {}
  const closing = typeof config.scenario === 'string' && config.scenario !== '';
  const first = closing ? closingStart : mainWindow;
  // The main window's phases, each on a page load of its own, in the order
  // the previous phase hands on.
  const PHASES = { closing: closingEditor, editor: editorWindow, format: formatWindow, 'format-ebook': formatEbookWindow, stats: statsWindow };
  const phaseRun = phase && Object.hasOwn(PHASES, phase.phase) ? () => PHASES[phase.phase](phase) : first;
  const run = label === 'main' ? phaseRun : label === 'Analyse-1' ? secondaryUnadmitted : /^pacing-/.test(label) ? secondaryPacing : null;
  if (!run) return;
  run().catch((e) => {
    check('probe of window ' + label + ' ran to its end', false, String(e && e.stack ? e.stack : e));
    post({ type: label === 'main' ? 'done' : 'finished' });
  });
})();
