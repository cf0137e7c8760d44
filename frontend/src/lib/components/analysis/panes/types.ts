import type { Entity } from '$lib/story-bible/entity-types';

/** What the analysis panel hands every tool pane. */
export interface AnalysisPaneProps {
  filename: string;
  entities: Entity[];
  activeChapterId: number | null;
}
