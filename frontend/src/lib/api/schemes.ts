// URLs of the application's two custom schemes (qwl-image for images of the
// open project, qwl for typeset preview pages).
import { hostDescriptor, type HostDescriptor } from '$lib/host';

/** Web views on Windows and Android reach custom schemes through an http origin. */
export function usesHttpSchemeOrigin(userAgent: string): boolean {
  return /windows|android/i.test(userAgent);
}

const httpSchemeOrigin = usesHttpSchemeOrigin(typeof navigator !== 'undefined' ? navigator.userAgent : '');

/** The URL of `path` (starting with "/") on `scheme` for the given platform and host. */
export function schemeUrlFor(
  scheme: string,
  path: string,
  httpOrigin: boolean,
  host: Pick<HostDescriptor, 'schemeBase'>
): string {
  if (host.schemeBase) return `${host.schemeBase}/${scheme}${path}`;
  return httpOrigin ? `http://${scheme}.localhost${path}` : `${scheme}://localhost${path}`;
}

export function customSchemeUrl(scheme: string, path: string): string {
  return schemeUrlFor(scheme, path, httpSchemeOrigin, hostDescriptor());
}

export function imageSrcFor(id: number | null | undefined): string | null {
  if (id === null || id === undefined) return null;
  return customSchemeUrl('qwl-image', `/v1/${id}`);
}

export function previewPageUrl(pageIndex: number): string {
  return customSchemeUrl('qwl', `/preview/page/${pageIndex}.svg`);
}
