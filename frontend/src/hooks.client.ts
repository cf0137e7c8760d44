import type { HandleClientError } from '@sveltejs/kit';

// Every routing or rendering failure goes to the console; the error page shows
// the router's own status and message ("Not Found", "Internal Error").
export const handleError: HandleClientError = ({ error, status, message }) => {
  console.error(`[frame] ${status} ${message}`, error);
};
