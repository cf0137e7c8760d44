// The writing sprint's two sounds: a ticking countdown near the end and a
// chime when the time is up. They play through a plain media element at full
// volume, apart from the typing sounds and their volume; a web view that
// refuses to play (before any interaction, say) or fails is ignored.

export const SPRINT_COUNTDOWN_SOUND = '/sounds/sprints/tick-tok.wav';
export const SPRINT_FINISH_SOUND = '/sounds/sprints/sprint-finished.wav';

/** The part of a media element the sprint sounds use. */
export interface SprintSoundPlayer {
  volume: number;
  play(): Promise<void> | void;
}

export type SprintSoundFactory = (path: string) => SprintSoundPlayer | null;

function mediaElement(path: string): SprintSoundPlayer | null {
  if (typeof Audio === 'undefined') return null;
  return new Audio(path);
}

let factory: SprintSoundFactory = mediaElement;

/** Plays one sound file at full volume; every failure is swallowed. */
export function playSprintSound(path: string): void {
  try {
    const player = factory(path);
    if (!player) return;
    player.volume = 1;
    const started = player.play();
    if (started && typeof started.catch === 'function') started.catch(() => {});
  } catch {
    // No audio here, or the web view refused: the sprint goes on silently.
  }
}

/** The countdown, played once when five seconds or less are left. */
export function playSprintCountdown(): void {
  playSprintSound(SPRINT_COUNTDOWN_SOUND);
}

/** The chime when the sprint's time is up. */
export function playSprintFinished(): void {
  playSprintSound(SPRINT_FINISH_SOUND);
}

/** Replaces how players are made (tests only); null restores the media element. */
export function useSprintSoundFactoryForTests(next: SprintSoundFactory | null): void {
  factory = next ?? mediaElement;
}
