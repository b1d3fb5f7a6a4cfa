// The player's service worker: keeps this build's files (page, scripts, WebAssembly, the demo,
// icons, manifest) in one cache named after the build, and serves them cache-first, so that
// after one visit the player starts and plays with the network off. The build writes the
// version (a hash of every file of the site) and the file list into this script, so a new
// build is a new worker: it fetches its own copy, takes over at the next load and deletes the
// caches of older builds. A page and its WebAssembly therefore always come from one build.
// The player's own files, saves and states live in IndexedDB, never here.
'use strict';

const VERSION = '@VERSION@';
const FILES = [@FILES@];
const CACHE = `tavo-${VERSION}`;
const SCOPE = new URL(self.registration.scope);

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(CACHE);
    // Past the HTTP cache: every file from this build, not an older copy.
    await cache.addAll(FILES.map((f) => new Request(new URL(f, SCOPE), { cache: 'reload' })));
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys())
      if (name.startsWith('tavo-') && name !== CACHE) await caches.delete(name);
    await self.clients.claim();
  })());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== SCOPE.origin) return;
  event.respondWith((async () => {
    const cache = await caches.open(CACHE);
    // The page under any query (an embedding link's) or as the folder itself.
    const page = request.mode === 'navigate' && (url.pathname === SCOPE.pathname || url.pathname.endsWith('/index.html'));
    const hit = await cache.match(page ? new URL('index.html', SCOPE).href : request, { ignoreSearch: page });
    return hit || fetch(request);
  })());
});
