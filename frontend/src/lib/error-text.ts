// The text a failure shows the writer or the log: a refusal's own words when
// the back end sent a string, an exception's message, otherwise its string
// form.
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
