// The editor page's side panel and what it keeps between visits: the tab
// shown, the Notes tab's mode, the jot pad's text and scroll, and the tools
// chosen in Search and Analysis. The kept state is written 300 ms after the
// last change of it.
import { getProjectSetting, setProjectSetting } from '$lib/api';
import { restoredAnalysisTool } from '$lib/analysis/panel-model';
import { parsePanelViewState, type NotesMode } from '$lib/editor/view-helpers';

export class SidePanelState {
  /** The tab shown. */
  tab = $state('notes');
  /** The tab kept from an earlier visit that is not shown at once; written back until another is picked. */
  storedTab: string | null = null;
  notesMode = $state<NotesMode>('chapter');
  jotScroll = $state(0);
  jotContent = $state('');
  jotLoaded = $state(false);
  /** The Search tab's tool; kept in the panel state as `searchTab`. */
  searchTool = $state('text');
  /** The Analysis tab's tool; kept in the panel state as `analysisTab`. */
  analysisTool = $state(restoredAnalysisTool(null));
  private kept: { searchTab: string | null; analysisTab: string | null } = { searchTab: null, analysisTab: null };
  private timer: ReturnType<typeof setTimeout> | null = null;

  /** Shows a tab in place of any kept one (the caller writes the state when it should be kept). */
  show(tab: string): void {
    this.tab = tab;
    this.storedTab = null;
  }

  async load(): Promise<void> {
    try {
      const state = parsePanelViewState(await getProjectSetting('panel_view_state'));
      this.storedTab = state.tab;
      if (state.tab === 'entities' || state.tab === 'search' || state.tab === 'analysis') {
        this.tab = state.tab;
        this.storedTab = null;
      }
      this.notesMode = state.notesMode;
      this.jotScroll = state.jotScroll;
      this.kept = { searchTab: state.searchTab, analysisTab: state.analysisTab };
      if (state.searchTab !== null) this.searchTool = state.searchTab;
      this.analysisTool = restoredAnalysisTool(state.analysisTab);
    } catch (error) {
      console.error('[editor] reading the panel state failed:', error);
    }
    try {
      this.jotContent = (await getProjectSetting('jot_pad')) ?? '';
    } catch (error) {
      console.error('[jotpad] load failed:', error);
    }
    this.jotLoaded = true;
  }

  saveSoon(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      const value = {
        tab: this.storedTab ?? this.tab,
        notesMode: this.notesMode,
        jotScroll: this.jotScroll,
        searchTab: this.kept.searchTab,
        analysisTab: this.kept.analysisTab
      };
      setProjectSetting('panel_view_state', JSON.stringify(value)).catch((e) => console.error('[editor] saving the panel state failed:', e));
    }, 300);
  }

  chooseSearchTool(id: string): void {
    this.searchTool = id;
    this.kept.searchTab = id;
    this.saveSoon();
  }

  chooseAnalysisTool(id: string): void {
    this.analysisTool = restoredAnalysisTool(id);
    this.kept.analysisTab = this.analysisTool;
    this.saveSoon();
  }

  chooseNotesMode(mode: NotesMode): void {
    this.notesMode = mode;
    this.saveSoon();
  }

  jotScrolled(top: number): void {
    this.jotScroll = top;
    this.saveSoon();
  }

  /** Stops the pending write (the page is gone). */
  dispose(): void {
    if (this.timer) clearTimeout(this.timer);
  }
}
