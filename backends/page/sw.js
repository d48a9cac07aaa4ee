// The page's service worker: it keeps the page's files, so that the page starts with no
// network, and answers from them before asking the network. The build writes its own
// version here; a new build is a new worker, which the browser installs on the next
// visit: it fetches the new files, and once they are all kept, takes over and forgets
// the old ones (the GIF maker, kept only once used, with them).
'use strict';
const version = 'stickwalk-@VERSION@';
const files = @FILES@;

self.addEventListener('install', (event) => {
  // Asked of the server again (not the HTTP cache's copy), so that the files kept belong
  // to this build; a server that has them already answers with a bodiless 304.
  event.waitUntil((async () => {
    const cache = await caches.open(version);
    await cache.addAll(files.map((f) => new Request(f, { cache: 'no-cache' })));
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (name !== version) await caches.delete(name);
    }
    await self.clients.claim();
  })());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith((async () => {
    const cache = await caches.open(version);
    // The page is kept as the folder's address, whatever name it was asked by.
    const key = request.mode === 'navigate' ? './' : request;
    const kept = await cache.match(key, { ignoreSearch: true });
    if (kept) return kept;
    const response = await fetch(request);
    // The GIF maker is not sent on a first visit: it is kept once the page has asked
    // for it, and then works with no network too.
    if (response.ok && new URL(request.url).pathname.endsWith('/gif.js')) {
      await cache.put(key, response.clone());
    }
    return response;
  })());
});
