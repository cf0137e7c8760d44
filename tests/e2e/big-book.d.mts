// Types of big-book.mjs for the browser tests written in TypeScript.
export declare const BIG_BOOK: {
  chapters: number;
  wordsPerChapter: number;
  mara: number;
  tobiasChapters: number[];
  tobiasPerChapter: number;
};
export interface BigBookOptions {
  chapters?: number;
  wordsPerChapter?: number;
  mara?: number;
  tobiasChapters?: number[];
  tobiasPerChapter?: number;
  seed?: number;
  /** The quirewell-cli that stores the chapters. */
  cli?: string;
}
export declare function bigBookText(options?: BigBookOptions): string;
export declare function makeBigBook(file: string, options?: BigBookOptions): void;
