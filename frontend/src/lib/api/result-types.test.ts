// Every command's answer reaches the pages as a declared type: the generated
// client and the hand-written byte wrappers name no result `unknown`.
import { describe, expect, it } from 'vitest';
import generated from './commands.gen.ts?raw';
import handwritten from './wrappers.ts?raw';
import { COMMAND_NAMES } from './commands.gen';

function block(text: string, head: string): string {
  const start = text.indexOf(head);
  expect(start, head).toBeGreaterThanOrEqual(0);
  return text.slice(start, text.indexOf('\n}\n', start));
}

describe('command result types', () => {
  it('declare every command once, none as unknown', () => {
    const results = block(generated, 'export interface CommandResults {');
    const rows = results.split('\n').slice(1).map((l) => l.trim()).filter(Boolean);
    expect(rows.map((r) => r.slice(0, r.indexOf(':')))).toEqual([...COMMAND_NAMES]);
    expect(rows.filter((r) => /\bunknown\b|\bany\b/.test(r))).toEqual([]);
  });

  it('declare every module command of the shell the same way', () => {
    const results = block(generated, 'export interface ModuleCommandResults {');
    const rows = results.split('\n').slice(1).map((l) => l.trim()).filter(Boolean);
    expect(rows.length).toBe(30);
    expect(rows.every((r) => r.startsWith("'plugin:"))).toBe(true);
    expect(rows.filter((r) => /\bunknown\b|\bany\b/.test(r))).toEqual([]);
  });

  it('give every record field a kind other than unknown', () => {
    const fields = generated
      .split('\n')
      .filter((l) => /^ {2}[A-Za-z_]+: /.test(l))
      .filter((l) => /\bunknown\b|\bany\b/.test(l));
    expect(fields).toEqual([]);
  });

  it('type every wrapper promise', () => {
    const untyped = [generated, handwritten].flatMap((text) => text.match(/Promise<(unknown|any)>/g) ?? []);
    expect(untyped).toEqual([]);
    const generatedWrappers = generated.match(/^export (async )?function \w+\(/gm) ?? [];
    const typedWrappers = generated.match(/\): Promise<(CommandResults\['\w+'\]|void)> \{$/gm) ?? [];
    expect(generatedWrappers.length).toBeGreaterThan(200);
    expect(typedWrappers).toHaveLength(generatedWrappers.length);
  });
});
