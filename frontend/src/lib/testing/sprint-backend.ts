// A sprint back end in memory for tests of the sprint store and its views:
// it answers the sprint commands like the project would and records every
// command in order; a command can be made to fail with a given text.
import type { Sprint, SprintCommands } from '$lib/sprints/sprint.svelte';

export const T0 = 1_700_000_000_000;

export interface Sent {
  command: string;
  args: unknown[];
}

/** A back end in memory that records every command in order. */
export class Recorder implements SprintCommands {
  sent: Sent[] = [];
  rows = new Map<number, Sprint>();
  failing = new Map<string, string>();
  active: Sprint | null = null;
  nextId = 1;

  #take(command: string, args: unknown[]) {
    this.sent.push({ command, args });
    const failure = this.failing.get(command);
    if (failure) return Promise.reject(failure);
    return null;
  }
  names() {
    return this.sent.map((s) => s.command);
  }
  of(command: string) {
    return this.sent.filter((s) => s.command === command).map((s) => s.args);
  }
  createSprint(targetMinutes: number, targetWords: number | null) {
    const refused = this.#take('create_sprint', [targetMinutes, targetWords]);
    if (refused) return refused;
    const id = this.nextId++;
    this.rows.set(id, record({ id, target_minutes: targetMinutes, target_words: targetWords, status: 'pending', started_at: null }));
    return Promise.resolve(id);
  }
  startSprint(id: number) {
    const refused = this.#take('start_sprint', [id]);
    if (refused) return refused;
    const row = this.rows.get(id)!;
    row.status = 'running';
    row.started_at ??= Date.now();
    return Promise.resolve(null);
  }
  getSprint(id: number) {
    return this.#take('get_sprint', [id]) ?? Promise.resolve({ ...this.rows.get(id)! });
  }
  getActiveSprint() {
    return this.#take('get_active_sprint', []) ?? Promise.resolve(this.active);
  }
  pauseSprint(id: number) {
    return this.#take('pause_sprint', [id]) ?? Promise.resolve(null);
  }
  resumeSprint(id: number, total: number) {
    return this.#take('resume_sprint', [id, total]) ?? Promise.resolve(null);
  }
  updateSprintProgress(...args: [number, number, number, number, string, string]) {
    return this.#take('update_sprint_progress', args) ?? Promise.resolve(null);
  }
  finalizeSprint(...args: [number, string, number, number, number, string, string]) {
    return this.#take('finalize_sprint', args) ?? Promise.resolve(null);
  }
}

export function record(over: Partial<Sprint> = {}): Sprint {
  return {
    id: 1,
    created_at: T0,
    started_at: T0,
    completed_at: null,
    target_minutes: 25,
    target_words: null,
    actual_seconds: 0,
    paused_seconds: 0,
    words_written: 0,
    pace_samples: '{}',
    chapter_breakdown: '[]',
    status: 'running',
    ...over
  };
}

