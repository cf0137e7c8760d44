import type { HostDescriptor } from '$lib/host';

declare global {
  interface Window {
    /** Set by the host before any script of the page runs. */
    __QWL_HOST__?: HostDescriptor;
  }
  namespace App {
    // interface Error {}
    // interface Locals {}
    // interface PageData {}
    // interface PageState {}
    // interface Platform {}
  }
}

export {};
