// The front end runs only in the browser: one document, routed on the client.
export const ssr = false;
export const prerender = false;
