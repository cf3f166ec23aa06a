// The error page as the Linux shell shows it in place of a main-frame load that failed: the
// embedded bytes with the failed address put in, shown under the built-in page's address (the
// shell hands the engine that address as the base of the page), so that "icon.png" and
// "index.html" resolve as in the program. Every other address is refused and recorded.
import { filledErrorPage } from './fixture.js';
import { LOCAL_ORIGIN, serveLocal, SITE_PAGE } from './start_page.js';

export const ERROR_URL = `${LOCAL_ORIGIN}/error.html`;

// Routes the context. The first load of ERROR_URL gets the page filled as `fill` says (see
// filledErrorPage); later ones get the embedded file as it is, as the built-in page's own address
// serves it. A navigation to `address` (a retry) is answered with a small site page. `requests`
// lists every request made and `retries` the navigations that left the page.
export async function routeErrorPage(context, address, fill = {}) {
  const requests = [];
  const retries = [];
  let shown = false;
  await context.route('**/*', (route) => {
    const request = route.request();
    const url = request.url();
    requests.push(url);
    if (url === ERROR_URL && !shown) {
      shown = true;
      return route.fulfill({ contentType: 'text/html; charset=utf-8', body: filledErrorPage(address, fill) });
    }
    if (url.startsWith(`${LOCAL_ORIGIN}/`)) return serveLocal(route);
    if (request.isNavigationRequest()) {
      retries.push(url);
      return route.fulfill({ contentType: 'text/html', body: SITE_PAGE });
    }
    return route.abort('internetdisconnected');
  });
  return { requests, retries };
}

// Loads the error page for `address` in a new page of `context` and waits until it is complete.
export async function openErrorPage(context, address, fill = {}) {
  const routes = await routeErrorPage(context, address, fill);
  const page = await context.newPage();
  await page.goto(ERROR_URL);
  return { page, ...routes };
}
